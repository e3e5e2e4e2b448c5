#!/usr/bin/env bash
# Installs what is missing, builds the client and the reference server,
# starts the server with the demo organisation (unless one already answers)
# and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)" --target autopool autopool-server autopool-sim autopool_skin_images

SERVER_ADDR=${AUTOPOOL_SERVER_ADDR:-127.0.0.1}
DATA_DIR=${AUTOPOOL_DATA_DIR:-$ROOT/$BUILD_DIR/data}
mkdir -p "$DATA_DIR"

server_pid=""
sim_pid=""
if ! (exec 3<>"/dev/tcp/$SERVER_ADDR/89") 2>/dev/null; then
  log="$DATA_DIR/server.log"
  "$ROOT/$BUILD_DIR/server/autopool-server" --listen "$SERVER_ADDR" --port 89 \
    --db "$DATA_DIR/autopool.db" --seed "$ROOT/server/data/demo.json" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "autopool-server is listening on $SERVER_ADDR:89 (log: $log)"
  # The demo vehicles drive through the server's position feed.
  "$ROOT/$BUILD_DIR/server/autopool-sim" --feed 127.0.0.1:5055 \
    --routes "$ROOT/server/data/sim-routes.json" >"$DATA_DIR/sim.log" 2>&1 &
  sim_pid=$!
  trap 'kill "$sim_pid" "$server_pid" 2>/dev/null' EXIT
else
  echo "A server already answers on $SERVER_ADDR:89; using it."
fi

# The embedded browser's sandbox cannot start as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The client keeps "./config.ini" and finds "Skins/Autopool/" in its working
# directory: the build directory.
cd "$ROOT/$BUILD_DIR"
./autopool
