#!/usr/bin/env bash
# Installs what is missing, builds if needed and opens the game window.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pimloria
exec ./build/pimloria "$@"
