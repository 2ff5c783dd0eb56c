#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Tests never need a display server or a sound card.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300
