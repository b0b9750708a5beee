#!/usr/bin/env bash
# Fuzzes the 3DS model loader (and the renderer on what it loads) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, starting
# from our own model file and pieces of it. Runs LUMEN_FUZZ_SECONDS seconds
# (60 by default); a crash, a sanitizer report or a leak fails the run.
# libFuzzer's own log goes to fuzz_3ds.log in the build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/fuzz-common.sh
fuzz_build fuzz_3ds

# Seeds: the show's model, and its first parts cut at a few lengths.
seeds="$build/fuzz-3ds-seeds"
corpus="$build/fuzz-3ds-corpus"
mkdir -p "$seeds" "$corpus"
cp assets/spikigbox.3ds "$seeds/spikigbox.3ds"
for n in 6 64 200 1000 4000; do
  head -c "$n" assets/spikigbox.3ds >"$seeds/spikigbox-$n.3ds"
done

fuzz_run 3DS "$build/tests/scene3d/fuzz_3ds" "$corpus" "$seeds"
