#!/usr/bin/env bash
# Fuzzes the XM loader (and a few hundred ticks of the sequencer on what it
# accepts) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# starting from our seed songs. Runs LUMEN_FUZZ_SECONDS seconds (60 by
# default); a crash, a sanitizer report or a leak fails the run. libFuzzer's
# own log goes to fuzz_xm.log in the build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${LUMEN_FUZZ_BUILD:-build-fuzz}
seconds=${LUMEN_FUZZ_SECONDS:-60}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMEN_SANITIZE=address,undefined,fuzzer-no-link -DLUMEN_FUZZ=ON \
  -DLUMEN_PLATFORM_SDL=OFF -DLUMEN_BENCH=OFF -DLUMEN_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_xm

# The seeds are copied: libFuzzer adds what it finds to the first folder.
corpus="$build/fuzz-xm-corpus"
mkdir -p "$corpus"
cp tests/fuzz/xm-corpus/*.xm "$corpus/"

log="$build/fuzz_xm.log"
echo "fuzzing the XM loader for ${seconds}s"
if ! "$build/tests/fuzz/fuzz_xm" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus" >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "the XM fuzz target found a fault; its input is in $build/crash-* (full log: $log)"
  exit 1
fi
grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log" || tail -n 5 "$log"
