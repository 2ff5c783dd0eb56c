#!/usr/bin/env bash
# Installs what is missing, builds if needed, starts the local game server and
# opens the game window. Extra arguments go to the game (e.g. --platform ios).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pimloria pimloria_server

data="${XDG_DATA_HOME:-$HOME/.local/share}/pimloria"
mkdir -p "$data"
log="$data/server.log"

# The store key goes to the server and the game in the environment, never on
# a command line, which every user of the machine can read in the process
# list. One value for both: PIMLORIA_STORE_KEY when set, else the game's
# placeholder setting.
export PIMLORIA_STORE_KEY="${PIMLORIA_STORE_KEY:-pimloria-local-store-key}"

# The server picks a free loopback port and says which on its first line.
./build/pimloria_server --port 0 --db "$data/server.db" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "the game server did not start; see $log" >&2; exit 1; }

./build/pimloria --host "127.0.0.1:$port" "$@"
