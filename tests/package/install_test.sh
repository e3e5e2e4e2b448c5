#!/usr/bin/env bash
# Unpacks both packages into a scratch root (dpkg -x), checks where their
# files land, starts the packaged server with the demo data on the test's
# loopback address, then starts the packaged client from an empty working
# directory with a fresh home: it must log in and keep its config.ini under
# ~/.config/autopool/, put the offline page in ~/.cache/autopool/ once the
# server is gone, and leave its working and program directories untouched.
set -euo pipefail
debs=$(realpath "$1")
plugins=$(realpath "$2")
host=${AUTOPOOL_TEST_HOST:?}

fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d /tmp/autopool-package-test-XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

root=$scratch/root
shopt -s nullglob
client_deb=("$debs"/autopool_*.deb)
server_deb=("$debs"/autopool-server_*.deb)
[ ${#client_deb[@]} -eq 1 ] || fail "expected one client package in $debs"
[ ${#server_deb[@]} -eq 1 ] || fail "expected one server package in $debs"
dpkg-deb -x "${client_deb[0]}" "$root"
dpkg-deb -x "${server_deb[0]}" "$root"

for f in usr/bin/autopool usr/bin/autopool-server \
  usr/share/autopool/Skins/Autopool/ycsq_1.bmp usr/share/autopool/Skins/Autopool/1.bmp \
  usr/share/applications/org.autopool.Autopool.desktop \
  usr/share/metainfo/org.autopool.Autopool.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/autopool.svg \
  usr/share/icons/hicolor/48x48/apps/autopool.png \
  usr/share/autopool-server/demo.json \
  usr/lib/systemd/system/autopool-server.service \
  etc/autopool-server/autopool-server.conf; do
  [ -e "$root/$f" ] || fail "the packages do not hold /$f"
done
dpkg-deb -f "${client_deb[0]}" Depends | grep -q libqt6widgets6 || fail "client Depends lacks Qt"
dpkg-deb -f "${server_deb[0]}" Depends | grep -q libsqlite3 || fail "server Depends lacks SQLite"

# The packaged server, as its unit starts it, moved to the test's address.
mkdir -p "$scratch/var"
"$root/usr/bin/autopool-server" --config "$root/etc/autopool-server/autopool-server.conf" \
  --listen "$host" --port 89 --feed-listen "$host" --db "$scratch/var/autopool.db" \
  --seed "$root/usr/share/autopool-server/demo.json" >"$scratch/server.out" 2>"$scratch/server.err" &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q "listening on $host:89" "$scratch/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.err"; fail "server did not start"; }
  sleep 0.1
done
grep -q "listening on" "$scratch/server.out" || fail "server not listening"

# The packaged client, started from the menu's way: another directory, a
# home of its own, no build tree anywhere near.
home=$scratch/home
work=$scratch/work
mkdir -p "$home" "$work"
cd "$work"
go=$scratch/server-stopped
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS -u QTWEBENGINE_DISABLE_SANDBOX HOME="$home" \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
  QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" \
  AUTOLOGIN_SERVER="$host" AUTOLOGIN_USER=zhangsan AUTOLOGIN_PASSWORD=zhangsan123 AUTOLOGIN_MAP_AFTER="$go" \
  timeout 150 "$root/usr/bin/autopool" -plugin autologin >"$scratch/client.log" 2>&1 &
client_pid=$!

# Once logged in, the server goes away, so the map tab finds it unreachable.
for _ in $(seq 1 1200); do
  grep -q "main window is up" "$scratch/client.log" && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
server_pid=""
touch "$go"
status=0
wait "$client_pid" || status=$?
cat "$scratch/client.log" >&2
grep -q "main window is up" "$scratch/client.log" || fail "the client never showed its main window"
[ "$status" -eq 0 ] || fail "client ended with status $status"

ini=$home/.config/autopool/config.ini
[ -f "$ini" ] || fail "no $ini"
grep -qx $'User=zhangsan\r\\?' "$ini" || { cat "$ini"; fail "config.ini lacks the user"; }
grep -qx "Servers=$host"$'\r\\?' "$ini" || { cat "$ini"; fail "config.ini lacks the server"; }
grep -q "zhangsan123" "$ini" && fail "config.ini holds the password"

offline=$home/.cache/autopool/index.html
grep -q "autologin: offline page $offline\$" "$scratch/client.log" || fail "the map tab did not show $offline"
grep -q "charset=GB2312" "$offline" || fail "$offline is not the map's offline page"
[ "$(ls -A "$root/usr/bin")" = $'autopool\nautopool-server' ] || fail "the client wrote beside its program"
[ -z "$(ls -A "$work")" ] || { ls -la "$work"; fail "the client wrote into its working directory"; }
echo "PASS: packaged client logged in; config.ini in ~/.config/autopool; offline page in ~/.cache/autopool"
