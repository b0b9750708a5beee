#!/usr/bin/env bash
# Sets up a Debian machine, builds lumen and runs every test.
#   ./test.sh           everything (about 40 minutes on 2 cores the first time)
#   ./test.sh --quick   the unit and tool tests only: no browsers, Wine,
#                       sanitizers, fuzzing or end-to-end runs of the program
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
scripts/setup.sh all

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

if [ "$quick" -eq 1 ]; then
  echo "=== unit and tool tests"
  ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" -LE e2e
  exit 0
fi

# Further suites (sanitizer builds, fuzzing, the Windows build) each keep
# their own build folder and script; they run before the main suite. The
# release bundles are packed from build/ (made above) and build-win (made by
# the Windows suite, which tests its bundle itself).
for step in scripts/test-*.sh; do
  [ -e "$step" ] || continue
  echo "=== $step"
  bash "$step"
done

echo "=== unit, tool and end-to-end tests"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"
