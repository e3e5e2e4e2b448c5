#!/usr/bin/env bash
# Load benchmark on loopback: empFindAll with 10,000 applications in the
# database, login, and the same wrk run against a bare cpp-httplib handler.
# usage: server/bench/run-bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build directory}
secs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/server"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

"$bin/autopool-bench-seed" "$work/bench.db" "$here/../data/demo.json" 10000 100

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

run() { # name port action body
  echo "== $1"
  BODY="$4" COOKIE="${COOKIE:-}" wrk -t2 -c8 -d"${secs}s" -s "$here/post.lua" "http://127.0.0.1:$2/bps/$3" | grep '^RESULT'
}

start server "$bin/autopool-server" --listen 127.0.0.1 --port 0 --db "$work/bench.db"
# Actions run in zhangsan's session.
COOKIE=$(curl -s -D - -o /dev/null -H 'Content-Type: text/html' \
  --data '{"name":"zhangsan","passWord":"zhangsan123"}' "http://127.0.0.1:$PORT/bps/login" |
  sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p')
run "empFindAll (10,000 applications, 100 of them the caller's)" "$PORT" empFindAll '{"gpsid":1,"mpoid":1}'
run "login (PBKDF2-HMAC-SHA256, 100,000 iterations)" "$PORT" login '{"name":"zhangsan","passWord":"zhangsan123"}'
run "empFindAll refused (another user's id, no listing)" "$PORT" empFindAll '{"gpsid":1,"mpoid":999999}'
COOKIE=

start baseline "$bin/autopool-bench-baseline" 0
run "baseline: cpp-httplib fixed reply" "$PORT" login '{"name":"zhangsan","passWord":"zhangsan123"}'

echo "== position feed: 1,000 vehicles with rules, beside bare SQLite inserts"
"$bin/autopool-bench-feed" "$here/../data/demo.json" 9 3 4
