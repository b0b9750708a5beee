#!/usr/bin/env bash
# Fuzzes the XM loader (and a few hundred ticks of the sequencer on what it
# accepts) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# starting from our seed songs. Runs LUMEN_FUZZ_SECONDS seconds (60 by
# default); a crash, a sanitizer report or a leak fails the run. libFuzzer's
# own log goes to fuzz_xm.log in the build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/fuzz-common.sh
fuzz_build fuzz_xm

# The seeds are copied: libFuzzer adds what it finds to the first folder.
corpus="$build/fuzz-xm-corpus"
mkdir -p "$corpus"
cp tests/fuzz/xm-corpus/*.xm "$corpus/"

fuzz_run XM "$build/tests/fuzz/fuzz_xm" "$corpus"
