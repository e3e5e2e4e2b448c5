#!/usr/bin/env bash
# Time of an approval-chain change while CLIENTS callers (8 by default) keep
# submitting on two server processes of one PostgreSQL database, against the
# same change with nobody else writing, alternated round by round
# (autopool-bench-chain; a warm-up round is not counted). Also counts the
# times a change was run again after a conflict (the servers' --verbose log)
# and the changes and submits refused.
# With AUTOPOOL_SERVER_BEFORE naming another build's server, every pass runs
# that one and this build's, in turns, each on a fresh database.
# PostgreSQL runs as a throwaway cluster (fsync off, as in the tests).
# usage: server/bench/run-chain-bench.sh BUILD_DIR [PASSES] [ROUNDS] [CLIENTS]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
passes=${2:-3}
rounds=${3:-5}
clients=${4:-8}
here=$(cd "$(dirname "$0")" && pwd)
seed="$here/../data/demo.json"

# shellcheck source=server/bench/bench-common.sh
source "$here/bench-common.sh"

declare -A servers=([after]="$build/server/autopool-server")
variants=(after)
if [ -n "${AUTOPOOL_SERVER_BEFORE:-}" ]; then
  servers[before]=$AUTOPOOL_SERVER_BEFORE
  variants=(before after)
fi

start_server() { # SERVER ADDRESS DB LOG: starts a server, prints its port
  "$1" --listen "$2" --port 0 --db "$3" --seed "$seed" --feed-port 0 --verbose >"$4.out" 2>"$4" &
  echo $! >>"$work/pids"
  for _ in $(seq 300); do
    if grep -q '^listening on' "$4.out" 2>/dev/null; then sed -n 's/^listening on .*://p' "$4.out"; return; fi
    sleep 0.1
  done
  echo "the server did not start" >&2
  exit 1
}

echo "chain change, $clients clients submitting, $rounds rounds per pass after a warm-up, $passes passes;" \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A idle loaded again errors
n=0
for pass in $(seq "$passes"); do
  for k in "${!variants[@]}"; do
    v=${variants[$(((pass + k) % ${#variants[@]}))]}
    n=$((n + 1))
    psql -q "$pg/postgres" -c "CREATE DATABASE c$n" >/dev/null
    p1=$(start_server "${servers[$v]}" 127.0.0.1 "$pg/c$n" "$work/s1.log")
    p2=$(start_server "${servers[$v]}" 127.0.0.2 "$pg/c$n" "$work/s2.log")
    # A refused change or submit is counted, not fatal: it is what is measured.
    out=$("$build/server/autopool-bench-chain" 127.0.0.1 "$p1" 127.0.0.2 "$p2" "$rounds" "$clients" 2>&1) || true
    stop_all
    grep -q '^RESULT' <<<"$out" || { echo "no result from $v: $out" >&2; exit 1; }
    failed=$(sed -n 's/^RESULT.* errors=\([0-9]*\).*/\1/p' <<<"$out")
    runs=$(cat "$work/s1.log" "$work/s2.log" | grep -c 'running flowsupdate again' || true)
    while read -r _ r i l; do
      idle[$v]+="${i#idle_ms=} " loaded[$v]+="${l#loaded_ms=} "
      echo "pass $pass $v round $r: idle ${i#idle_ms=} ms, under load ${l#loaded_ms=} ms"
    done < <(grep '^ROUND' <<<"$out")
    again[$v]+="$runs " errors[$v]+="$failed "
    echo "pass $pass $v: the changes were run again $runs times after a conflict; $failed errors"
  done
done

stats() { # numbers...: "median (min–max)"
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
    printf "%.1f (%.1f–%.1f)", m, v[1], v[NR]}'
}
echo
for v in "${variants[@]}"; do
  # shellcheck disable=SC2086
  printf '%-6s chain change ms, idle: %s; under load: %s\n' "$v" "$(stats ${idle[$v]})" "$(stats ${loaded[$v]})"
  # shellcheck disable=SC2086
  printf '%-6s per pass of %d changes: run again %s; refused changes and submits %s\n' "$v" \
    $((2 * (rounds + 1))) "$(stats ${again[$v]})" "$(stats ${errors[$v]})"
done
