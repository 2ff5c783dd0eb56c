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

. ./tools/start-server.sh
trap 'kill "${server:-}" 2>/dev/null; wait "${server:-}" 2>/dev/null || true' EXIT
start_server "$data/server.db" "$log"

./build/pimloria --host "127.0.0.1:$port" "$@"
