#!/usr/bin/env bash
# Workflow actions per second (submit, two approvals, dispatch; 8 clients by
# default) against three set-ups, each behind one haproxy address on
# loopback: one server process on SQLite, one on PostgreSQL, and two on one
# PostgreSQL database. Every run starts from a fresh demo database; the order
# of the three turns every round; a warm-up round is not counted. Prints each
# round, each set-up's median and min-max, and the medians of the per-round
# ratios. PostgreSQL runs as a throwaway cluster (fsync off, as in the tests).
# For the PostgreSQL set-ups it also counts the transactions PostgreSQL
# cancelled as serialization failures or deadlocks (from its log), per 1,000
# writes (every workflow action writes). AUTOPOOL_SERVER picks another
# build's server; AUTOPOOL_SERVER_BEFORE adds the two PostgreSQL set-ups
# once more with that server (pg1-before, pg2-before), in the same turns,
# to compare two versions.
# usage: server/bench/run-workflow-bench.sh BUILD_DIR [SECONDS] [ROUNDS] [CLIENTS]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
secs=${2:-10}
rounds=${3:-5}
clients=${4:-8}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/server"
seed="$here/../data/demo.json"

if ! command -v haproxy >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends haproxy >/dev/null
fi

# shellcheck source=server/bench/bench-common.sh
source "$here/bench-common.sh"
pglog="$(cat "$work/pg.url.dir")/server.log"
server="${AUTOPOOL_SERVER:-$bin/autopool-server}"

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (echo >/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }
  done
}

start_server() { # ADDRESS DB SERVER: starts a server, prints its port
  local out="$work/server-$1-$RANDOM.out"
  "$3" --listen "$1" --port 0 --db "$2" --seed "$seed" --feed-port 0 \
    --trusted-proxy 127.0.0.1 >"$out" 2>"$out.err" &
  echo $! >>"$work/pids"
  for _ in $(seq 300); do
    if grep -q '^listening on' "$out" 2>/dev/null; then sed -n 's/^listening on .*://p' "$out"; return; fi
    sleep 0.1
  done
  echo "the server did not start" >&2
  exit 1
}

run() { # SETUP ROUND: actions per second of one run, and conflicts per 1,000 actions
  local setup=$1 round=$2 db backends=() lb logged exe=$server
  logged=$(wc -l <"$pglog")
  case $setup in
  sqlite) db="$work/r$round.db" ;;
  *)
    psql -q "$pg/postgres" -c "CREATE DATABASE r${round}_${setup//-/_}" >/dev/null
    db="$pg/r${round}_${setup//-/_}"
    ;;
  esac
  case $setup in *-before) exe=$AUTOPOOL_SERVER_BEFORE ;; esac
  backends+=("127.0.0.1:$(start_server 127.0.0.1 "$db" "$exe")")
  case $setup in pg2*) backends+=("127.0.0.2:$(start_server 127.0.0.2 "$db" "$exe")") ;; esac
  lb=$(free_port)
  {
    printf 'global\n  maxconn 2000\ndefaults\n  mode http\n  timeout connect 5s\n  timeout client 60s\n'
    # A request never goes out on a server connection the server may be closing.
    printf '  timeout server 60s\n  option forwardfor\n  option http-server-close\n'
    printf 'frontend autopool\n  bind 127.0.0.1:%s\n  default_backend servers\n' "$lb"
    printf 'backend servers\n  balance roundrobin\n'
    local i=0
    for b in "${backends[@]}"; do printf '  server s%d %s\n' $((i++)) "$b"; done
  } >"$work/haproxy.cfg"
  haproxy -f "$work/haproxy.cfg" -db >/dev/null 2>&1 &
  echo $! >>"$work/pids"
  for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/"$lb") 2>/dev/null && break; sleep 0.05; done
  local out
  out=$("$bin/autopool-bench-workflow" 127.0.0.1 "$lb" "$secs" "$clients")
  stop_all
  if ! grep -q 'errors=0' <<<"$out"; then
    echo "errors in $setup: $out" >&2
    cat "$work"/server-*.err | grep -v '^created database' | tail -n 5 >&2
    exit 1
  fi
  rm -f "$work"/server-*
  local actions conflicts=-
  actions=$(sed -n 's/.* actions=\([0-9]*\).*/\1/p' <<<"$out")
  if [ "$setup" != sqlite ]; then
    conflicts=$(tail -n +$((logged + 1)) "$pglog" |
      grep -cE 'ERROR: +(could not serialize access|deadlock detected)' || true)
    conflicts=$(awk -v c="$conflicts" -v a="$actions" 'BEGIN{printf "%.1f", 1000*c/a}')
  fi
  echo "$(sed -n 's/.* aps=\([0-9.]*\).*/\1/p' <<<"$out") $conflicts"
}

stats() { # numbers...: "median (min–max)"
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
    printf "%.2f (%.2f–%.2f)", m, v[1], v[NR]}'
}

setups=(sqlite pg1 pg2)
[ -n "${AUTOPOOL_SERVER_BEFORE:-}" ] && setups+=(pg1-before pg2-before)
declare -A aps conflicts
echo "workflow actions/s, $clients clients, ${secs}s per run, $rounds rounds after a warm-up; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
r1=() r2=() r3=()
for round in $(seq 0 "$rounds"); do
  declare -A got=()
  declare -A lost=()
  for k in "${!setups[@]}"; do
    s=${setups[$(((round + k) % ${#setups[@]}))]}
    one=$(run "$s" "$round")
    read -r "got[$s]" "lost[$s]" <<<"$one"
  done
  a=${got[sqlite]} b=${got[pg1]} c=${got[pg2]}
  x=$(awk -v a="$a" -v b="$b" 'BEGIN{printf "%.2f", b/a}')
  y=$(awk -v a="$a" -v c="$c" 'BEGIN{printf "%.2f", c/a}')
  z=$(awk -v b="$b" -v c="$c" 'BEGIN{printf "%.2f", c/b}')
  label=$round
  [ "$round" -eq 0 ] && label="warm"
  line="$label:"
  for s in "${setups[@]}"; do line+=" $s ${got[$s]}"; done
  line+="; pg1/sqlite $x pg2/sqlite $y pg2/pg1 $z; conflicts per 1,000 writes:"
  for s in "${setups[@]}"; do [ "$s" = sqlite ] || line+=" $s ${lost[$s]}"; done
  echo "$line"
  if [ "$round" -gt 0 ]; then
    for s in "${setups[@]}"; do
      aps[$s]+="${got[$s]} "
      [ "$s" = sqlite ] || conflicts[$s]+="${lost[$s]} "
    done
    r1+=("$x") r2+=("$y") r3+=("$z")
  fi
done
echo
for s in "${setups[@]}"; do
  # shellcheck disable=SC2086
  printf '%-10s actions/s: %s\n' "$s" "$(stats ${aps[$s]})"
done
printf 'ratio pg1/sqlite: %s\nratio pg2/sqlite: %s\nratio pg2/pg1:    %s\n' "$(stats "${r1[@]}")" "$(stats "${r2[@]}")" \
  "$(stats "${r3[@]}")"
if [ -n "${AUTOPOOL_SERVER_BEFORE:-}" ]; then
  for s in pg1 pg2; do
    # shellcheck disable=SC2046,SC2086
    printf 'ratio %s/%s-before actions/s: %s\n' "$s" "$s" "$(stats $(paste -d' ' <(tr ' ' '\n' <<<"${aps[$s]}") \
      <(tr ' ' '\n' <<<"${aps[$s-before]}") | awk 'NF == 2 {printf "%.2f\n", $1 / $2}'))"
  done
fi
for s in "${setups[@]}"; do
  [ "$s" = sqlite ] && continue
  # shellcheck disable=SC2086
  printf '%-10s serialization failures and deadlocks per 1,000 writes: %s\n' "$s" "$(stats ${conflicts[$s]})"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
