#!/usr/bin/env bash
# Produces screenshots of the game without a window: builds if needed,
# starts the local game server on a fresh database, and runs the game
# headless from a script of taps, waits and shots (see src/headless/Driver.h).
#
#   ./tools/screens.sh [SCRIPT] [OUT_DIR]
#
# Defaults: tools/screens/first_start.txt and ./screens. Each run starts from
# a fresh install (an empty documents folder).
set -euo pipefail
cd "$(dirname "$0")/.."
script="${1:-tools/screens/first_start.txt}"
out="${2:-screens}"
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pimloria pimloria_server

work="$(mktemp -d)"
./build/pimloria_server --port 0 --db "$work/server.db" --store-key pimloria-local-store-key \
  >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server.log" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "the game server did not start" >&2; exit 1; }

mkdir -p "$out"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  ./build/pimloria --host "127.0.0.1:$port" --headless "$script" --out "$out"
