# shellcheck shell=bash
# Sourced by the PostgreSQL load benchmarks: a scratch folder ($work), the
# processes a run starts (one pid a line in $work/pids, since runs happen in
# subshells), and a throwaway PostgreSQL cluster ($pg), all removed on exit.
# Needs $here, the benchmark scripts' folder.
# shellcheck disable=SC2154,SC2034
work=$(mktemp -d)
chmod 755 "$work"
touch "$work/pids"
stop_all() {
  local p
  while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
  while read -r p; do while kill -0 "$p" 2>/dev/null; do sleep 0.05; done; done <"$work/pids"
  : >"$work/pids"
}
cleanup() { stop_all; bash "$here/../tests/postgres-cluster.sh" stop "$work/pg.url" || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$here/../tests/postgres-cluster.sh" start "$work/pg.url" >/dev/null
pg=$(cat "$work/pg.url")
