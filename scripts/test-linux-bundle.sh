#!/usr/bin/env bash
# The Linux bundle: packs it from the Release build in build/ (made first by
# test.sh; built here otherwise) with scripts/package.sh, unpacks it into an
# empty folder and runs the program from there under Xvfb: frames are shown
# and Escape ends it with exit code 0 (tests/e2e/smoke.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/package.sh --linux-build build linux

bundle=$(ls -t dist/lumen-*-linux-x86_64.tar.gz | head -n1)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar -C "$unpacked" -xzf "$bundle"
folder=$(echo "$unpacked"/lumen-*-linux-x86_64)
source scripts/bundle-contents.sh
check_bundle_contents "$bundle" "$folder" LICENSE README lumen spikigbox.3ds

tests/e2e/smoke.sh escape "$folder/lumen"
