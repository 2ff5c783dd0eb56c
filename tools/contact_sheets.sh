#!/usr/bin/env bash
# Screens before and after the drawn pictures, side by side: runs every
# script of tools/screens/ headless twice, once on the labelled boxes the
# game had before (the manifest at BEFORE, default 39a6062, made by today's
# generator) and once on the current pictures, and writes one sheet per
# screen to build/contact/SCRIPT/SHOT.png (before on the left).
#
#   ./tools/contact_sheets.sh [BEFORE]
#
# draws.txt and collection.txt start from a documents folder holding a
# player record with money to spare and, for collection.txt, 60 cards
# owned. Uses the existing build folder (configures a Release one if there
# is none).
set -euo pipefail
cd "$(dirname "$0")/.."
before_rev="${1:-39a6062}"
./tools/install-deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -G Ninja >/dev/null
cmake --build build -j4 --target pimloria pimloria_server assets >/dev/null

out=build/contact
work="$(mktemp -d)"
. ./tools/start-server.sh
trap 'kill "${server:-}" 2>/dev/null; wait "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
start_server "$work/server.db" "$work/server.log"

# The pictures as they were: the old manifest's pictures through today's
# generator, which draws an entry without "svg" as the same labelled box;
# the sounds are today's (the old ones are in a form the generator no
# longer reads, and a screen does not show them).
mkdir -p "$work/before"
git show "$before_rev:assets/manifest.json" >"$work/before/old.json"
python3 - "$work/before/old.json" assets/manifest.json "$work/before/manifest.json" <<'PY'
import json, sys
old, now, out = (json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), sys.argv[3])
json.dump([e for e in old if "sound" not in e] + [e for e in now if "sound" in e], open(out, "w"), ensure_ascii=False)
PY
./build/gen_assets "$work/before/manifest.json" assets "$work/before/assets" >/dev/null

# A documents folder after a first start, its record changed by the filter.
seeded() {  # seeded DIR RESOURCES JQ-LIKE-PYTHON
  local dir="$1" res="$2" change="$3"
  mkdir -p "$dir"
  printf 'wait 500\n' >"$work/settle.txt"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./build/pimloria --host "127.0.0.1:$port" --resources "$res" \
    --documents "$dir" --headless "$work/settle.txt" --out "$work" >/dev/null
  python3 - "$dir/playerInfo.txt" "$change" <<'PY'
import json, sys
path, change = sys.argv[1], sys.argv[2]
record = json.load(open(path))
exec(change)
json.dump(record, open(path, "w"))
PY
}

run() {  # run SCRIPT RESOURCES OUT
  local script="$1" res="$2" dest="$3" name docs=()
  name="$(basename "$script" .txt)"
  case "$name" in
    draws) seeded "$dest.docs" "$res" 'record["money"] = 99999'; docs=(--documents "$dest.docs") ;;
    collection) seeded "$dest.docs" "$res" 'record["gacha_data"] = [1] * 60 + [0] * 40; record["money"] = 99999'
                docs=(--documents "$dest.docs") ;;
  esac
  mkdir -p "$dest"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./build/pimloria --host "127.0.0.1:$port" --resources "$res" \
    "${docs[@]}" --headless "$script" --out "$dest" >/dev/null
}

rm -rf "$out"
for script in tools/screens/*.txt; do
  name="$(basename "$script" .txt)"
  run "$script" "$work/before/assets" "$work/shots/before/$name"
  run "$script" build/assets "$work/shots/after/$name"
  mkdir -p "$out/$name"
  for shot in "$work/shots/after/$name"/*.png; do
    file="$(basename "$shot")"
    [ -f "$work/shots/before/$name/$file" ] || continue
    montage -label '%t' -font DejaVu-Sans -pointsize 20 -geometry +8+8 -tile 2x1 \
      -label "before" "$work/shots/before/$name/$file" -label "after" "$shot" "$out/$name/$file"
  done
done
echo "contact sheets in $out:"
find "$out" -name '*.png' | sort | sed 's|^|  |'
