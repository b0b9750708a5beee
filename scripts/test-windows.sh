#!/usr/bin/env bash
# The Windows build: cross-compiles lumen.exe with mingw-w64 in build-win,
# packs the Windows bundle (scripts/package.sh) and runs the program under
# Wine inside Xvfb (tests/wine/wine-e2e.sh) from the bundle, unpacked into an
# empty folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/package.sh --windows-build build-win windows

exe=build-win/platform/win32/lumen.exe
echo "lumen.exe: $(stat -c %s "$exe") bytes, imports:" \
  $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ { print $3 }')
# Only system DLLs: anything else would have to ship beside the program.
if x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ { print toupper($3) }' |
    grep -qvE '^(KERNEL32|USER32|WINMM|MSVCRT)\.DLL$'; then
  echo "lumen.exe imports a DLL other than KERNEL32, USER32, WINMM and msvcrt" >&2
  exit 1
fi

bundle=$(ls -t dist/lumen-*-windows-x86_64.zip | head -n1)
unpacked=build-win/bundle
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$bundle" -d "$unpacked"
folder=$(echo "$unpacked"/lumen-*-windows-x86_64)
source scripts/bundle-contents.sh
check_bundle_contents "$bundle" "$folder" LICENSE.txt README.txt lumen.exe spikigbox.3ds

tests/wine/wine-e2e.sh "$folder" build-win/wine-e2e
