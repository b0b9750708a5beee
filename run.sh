#!/usr/bin/env bash
# Sets up a Debian machine with what the show needs (the first group of
# scripts/packages.txt), builds lumen and its two tools (xmrender,
# lumen-capture) in Release, and starts the show full-screen, or as lumen's options ask (./run.sh --window).
# Escape or closing the window ends it; anything else that ends it, lumen
# says itself on standard error.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/setup.sh show

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target lumen xmrender lumen-capture

# lumen finds its model beside itself, where the build put it.
exec build/lumen "$@"
