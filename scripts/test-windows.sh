#!/usr/bin/env bash
# The Windows build: cross-compiles lumen.exe with mingw-w64 in build-win,
# packs the Windows bundle (scripts/package.sh) and runs the program under
# Wine inside Xvfb (tests/wine/wine-e2e.sh) from the bundle, unpacked into an
# empty folder. The measuring tools come from the Linux build in build/
# (./test.sh has made it; otherwise it is made here).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=$(nproc)

scripts/package.sh --windows-build build-win windows
cmake --build build-win -j "$jobs" --target lumen-frame-hashes

exe=build-win/platform/win32/lumen.exe
echo "lumen.exe: $(stat -c %s "$exe") bytes, imports:" \
  $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ { print $3 }')
# Only system DLLs: anything else would have to ship beside the program.
system_dlls='KERNEL32|USER32|GDI32|WINMM|OLE32|MSVCRT'
if x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ { print toupper($3) }' |
    grep -qvE "^($system_dlls)\.DLL$"; then
  echo "lumen.exe imports a DLL other than ${system_dlls//|/, }" >&2
  exit 1
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target lumen-capture check_screen sync_lead xmrender

bundle=$(ls -t dist/lumen-*-windows-x86_64.zip | head -n1)
unpacked=build-win/bundle
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$bundle" -d "$unpacked"
folder=$(echo "$unpacked"/lumen-*-windows-x86_64)
source scripts/bundle-contents.sh
check_bundle_contents "$bundle" "$folder" LICENSE.txt README.txt lumen.exe spikigbox.3ds

tests/wine/wine-e2e.sh "$folder" build-win/wine-e2e build-win/tests/wine/lumen-frame-hashes.exe build
