#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz) and runs each for the
# given number of seconds, from its seed corpus in fuzz/corpus/<target>/.
#
#   ./tools/fuzz.sh SECONDS [TARGET...]      e.g. ./tools/fuzz.sh 600
#
# TARGET is a name under fuzz/ (answer, remote_popup, ads_init,
# server_request); none means all. FUZZ_PARALLEL=1 runs the targets at the
# same time, one process each (otherwise one after another). Extra libFuzzer
# flags can be given in FUZZ_FLAGS.
#
# Each target's growing corpus is build-fuzz/corpus/<target>/, its log
# build-fuzz/fuzz-logs/<target>.log and anything it finds (crash-*, leak-*,
# timeout-*, oom-*) goes to build-fuzz/findings/<target>/; rerun a finding
# with build-fuzz/fuzz_<target> FILE. Where the system allows it, each target
# runs in a network namespace of its own with only loopback up, so no input
# can make the client reach another machine. The script ends non-zero when a
# target reported a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: tools/fuzz.sh SECONDS [TARGET...]}"
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

./tools/install-deps.sh
# The compiler is chosen when build-fuzz is first configured (FUZZ_CXX,
# clang++-14 by default); naming it again later would start the cache afresh.
compiler=()
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  compiler=(-DCMAKE_CXX_COMPILER="$(command -v "${FUZZ_CXX:-clang++-14}")")
fi
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler[@]}" -DPIMLORIA_FUZZ=ON >/dev/null
fuzz_bins=()
for t in "${targets[@]}"; do fuzz_bins+=("fuzz_$t"); done
cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-5}" --target "${fuzz_bins[@]}"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

isolate=()
if unshare -n true 2>/dev/null && command -v ip >/dev/null; then
  isolate=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh)
else
  echo "fuzz: no network namespace here; the targets' own closed proxy keeps requests on loopback" >&2
fi

mkdir -p build-fuzz/fuzz-logs
run() {
  local t="$1"
  local corpus="build-fuzz/corpus/$t" findings="build-fuzz/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n "fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  # A dictionary of the input's words: fuzz/<target>.dict, else the JSON one
  # for the targets whose input is a server answer.
  local dict=()
  if [ -f "fuzz/$t.dict" ]; then dict=(-dict="fuzz/$t.dict"); elif [ "$t" != server_request ]; then dict=(-dict=fuzz/json.dict); fi
  # -detect_leaks=0: libFuzzer's leak check after every input that kept
  # memory would run on nearly every input (the app keeps caches and
  # connections) and slow the targets twentyfold; LeakSanitizer still checks
  # the whole run when a target exits.
  # shellcheck disable=SC2086
  "${isolate[@]}" "build-fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
    -max_len=16384 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" ${FUZZ_FLAGS:-} "$corpus" \
    >"build-fuzz/fuzz-logs/$t.log" 2>&1
}

failed=()
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do run "$t" & pids[$t]=$!; done
  for t in "${targets[@]}"; do wait "${pids[$t]}" || failed+=("$t"); done
else
  for t in "${targets[@]}"; do run "$t" || failed+=("$t"); done
fi

# One line per target: executions, seconds, and the coverage libFuzzer
# counted (cov: edges, ft: features) when it stopped.
for t in "${targets[@]}"; do
  log="build-fuzz/fuzz-logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1)
  corpus=$(find "build-fuzz/corpus/$t" -type f | wc -l)
  echo "fuzz_$t: ${runs:-?} runs in ${took:-?} s, ${cov:-no coverage line}, corpus $corpus"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings or failures in: ${failed[*]} (see build-fuzz/fuzz-logs/ and build-fuzz/findings/)" >&2
  exit 1
fi
