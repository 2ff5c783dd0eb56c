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
. ./tools/start-server.sh
trap 'kill "${server:-}" 2>/dev/null; wait "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
start_server "$work/server.db" "$work/server.log"

mkdir -p "$out"
SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  ./build/pimloria --host "127.0.0.1:$port" --headless "$script" --out "$out"
