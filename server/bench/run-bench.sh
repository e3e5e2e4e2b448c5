#!/usr/bin/env bash
# Load benchmark on loopback: "empFindAll" for a caller who owns 100
# applications and for one who owns 10,000, each against a bare cpp-httplib
# handler sending the very same reply bytes. Two servers on the one database:
# one as configured by default, which gives a listing again while nothing has
# changed, and one that keeps no listing (--listing-cache-mb 0), which writes
# every reply from the rows. wrk runs the three in turn, the order rotated
# every round, after a warm-up round; prints each side's median and min-max,
# and the medians of the per-round ratios.
# usage: server/bench/run-bench.sh BUILD_DIR [SECONDS_PER_RUN] [ROUNDS]
set -euo pipefail
build=${1:?build directory}
secs=${2:-5}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/server"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# One line "mpoid count" per caller.
"$bin/autopool-bench-seed" "$work/bench.db" "$here/../data/demo.json" 100 10000 > "$work/callers"

start() { # NAME CMD...: starts CMD in this shell, sets PORT once it listens
  local name=$1; shift
  "$@" > "$work/$name.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening on' "$work/$name.out" 2>/dev/null; then
      PORT=$(sed -n 's/^listening on .*://p' "$work/$name.out"); return
    fi
    sleep 0.1
  done
  echo "$name did not start" >&2; exit 1
}

rps() { # port body: requests per second of one wrk run
  local out
  out=$(BODY="$2" COOKIE="${COOKIE:-}" wrk -t2 -c4 -d"${secs}s" --timeout 30s -s "$here/post.lua" "http://127.0.0.1:$1/bps/empFindAll" | grep '^RESULT')
  if ! grep -q 'errors=0' <<<"$out"; then echo "wrk reported errors: $out" >&2; exit 1; fi
  sed -n 's/.* rps=\([0-9.]*\).*/\1/p' <<<"$out"
}

stats() { # format numbers...: "median (min–max)"
  local f=$1; shift
  printf '%s\n' "$@" | sort -g | awk -v f="$f" '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
    printf f " (" f "–" f ")", m, v[1], v[NR]}'
}

# AUTOPOOL_SERVER picks another build's server, to compare two versions.
start server "${AUTOPOOL_SERVER:-$bin/autopool-server}" --listen 127.0.0.1 --port 0 --db "$work/bench.db" \
  --feed-port 0
server_port=$PORT
start uncached "${AUTOPOOL_SERVER:-$bin/autopool-server}" --listen 127.0.0.1 --port 0 --db "$work/bench.db" \
  --feed-port 0 --listing-cache-mb 0
uncached_port=$PORT

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wrk 2 threads, 4 connections, keep-alive, ${secs} s per run; 1 warm-up round + $rounds rounds,"
echo "server (keeps listings), server keeping none, and baseline in turn, the order rotated every round."
echo "Figures: median (min–max)."
echo
echo "| caller owns | reply bytes | server req/s | keeping none req/s | baseline req/s | server/baseline | keeping none/baseline |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
n=0
while read -r mpoid count; do
  body="{\"gpsid\":1,\"mpoid\":$mpoid}"
  # The caller's own session, as the client holds it.
  COOKIE=$(curl -s -D - -o /dev/null -H 'Content-Type: text/html' \
    --data "{\"name\":\"bench$n\",\"passWord\":\"bench-password\"}" "http://127.0.0.1:$server_port/bps/login" |
    sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p')
  n=$((n + 1))
  # The baseline sends exactly what the server sends for this caller.
  curl -s -X POST -H 'Content-Type: text/html' -H "Cookie: $COOKIE" --data "$body" \
    "http://127.0.0.1:$server_port/bps/empFindAll" > "$work/reply-$count"
  grep -q '"backState":true' "$work/reply-$count" || { echo "server refused the caller" >&2; exit 1; }
  curl -s -X POST -H 'Content-Type: text/html' -H "Cookie: $COOKIE" --data "$body" \
    "http://127.0.0.1:$uncached_port/bps/empFindAll" | cmp -s - "$work/reply-$count" ||
    { echo "the two servers' replies differ" >&2; exit 1; }
  bytes=$(stat -c %s "$work/reply-$count")
  start "baseline-$count" "$bin/autopool-bench-baseline" 0 "$work/reply-$count"
  base_port=$PORT
  s=(); u=(); b=(); r=(); ru=()
  for round in $(seq 0 "$rounds"); do
    case $((round % 3)) in
      0) x=$(rps "$server_port" "$body"); z=$(rps "$uncached_port" "$body"); y=$(rps "$base_port" "$body") ;;
      1) z=$(rps "$uncached_port" "$body"); y=$(rps "$base_port" "$body"); x=$(rps "$server_port" "$body") ;;
      2) y=$(rps "$base_port" "$body"); x=$(rps "$server_port" "$body"); z=$(rps "$uncached_port" "$body") ;;
    esac
    (( round == 0 )) && continue # warm-up
    s+=("$x"); u+=("$z"); b+=("$y")
    r+=("$(awk -v a="$x" -v b="$y" 'BEGIN {print a / b}')")
    ru+=("$(awk -v a="$z" -v b="$y" 'BEGIN {print a / b}')")
  done
  echo "| $count | $bytes | $(stats %.0f "${s[@]}") | $(stats %.0f "${u[@]}") | $(stats %.0f "${b[@]}") | $(stats %.2f "${r[@]}") | $(stats %.2f "${ru[@]}") |"
done < "$work/callers"

echo "== position feed: 1,000 vehicles with rules, beside bare SQLite inserts"
"$bin/autopool-bench-feed" "$here/../data/demo.json" 9 3 4
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
