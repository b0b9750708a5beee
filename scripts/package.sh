#!/usr/bin/env bash
# Builds lumen in Release and writes the release bundles to dist/:
#   dist/lumen-VERSION-linux-x86_64.tar.gz   lumen, spikigbox.3ds, README, LICENSE
#   dist/lumen-VERSION-windows-x86_64.zip    lumen.exe, spikigbox.3ds, README.txt,
#                                            LICENSE.txt (with Windows line ends)
#   dist/lumen-VERSION-web.html              the web page, the whole show in one
#                                            file, its licence inside
# Each archive holds one folder named like the bundle. VERSION is `git
# describe` where the history has a tag, otherwise the CMake project's version.
#
#   scripts/package.sh [--linux-build DIR] [--windows-build DIR] [--web-build DIR]
#                      [linux] [windows] [web]
#
# By default all three bundles are made, each from its own build folder
# (build-release-linux, build-release-windows, build-release-web). A folder
# given with --linux-build, --windows-build or --web-build is used instead, so
# that a Release build already made (build/, the build-win of
# scripts/test-windows.sh, the build-web of scripts/test-web.sh) is not made
# twice; one that does not exist yet is configured there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

linux_build=build-release-linux
windows_build=build-release-windows
web_build=build-release-web
platforms=()
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) linux_build=${2:?--linux-build wants a folder}; shift 2 ;;
    --windows-build) windows_build=${2:?--windows-build wants a folder}; shift 2 ;;
    --web-build) web_build=${2:?--web-build wants a folder}; shift 2 ;;
    linux | windows | web) platforms+=("$1"); shift ;;
    *) echo "package.sh: unknown argument $1 (see the top of this script)" >&2; exit 2 ;;
  esac
done
[ ${#platforms[@]} -gt 0 ] || platforms=(linux windows web)

version=$(git describe --tags 2>/dev/null | sed 's/^v//' || true)
if [ -z "$version" ]; then
  version=$(sed -nE 's/^project\(lumen VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
fi
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

# Configures `folder` with the given options unless it already holds a build,
# which must then be a Release one; builds the program there.
build_program() {
  local folder=$1
  shift
  if [ -f "$folder/CMakeCache.txt" ]; then
    local type
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$folder/CMakeCache.txt")
    if [ "$type" != Release ]; then
      echo "package.sh: $folder is a ${type:-default} build, not Release" >&2
      exit 1
    fi
  else
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DLUMEN_TESTS=OFF -DLUMEN_BENCH=OFF -DLUMEN_TOOLS=OFF "$@"
  fi
  cmake --build "$folder" -j "$(nproc)" --target lumen
}

mkdir -p dist
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

for platform in "${platforms[@]}"; do
  if [ "$platform" = web ]; then
    # Built for Release by its own script, which makes the page whole.
    scripts/build-web.sh "$web_build"
    install -m 644 "$web_build/lumen.html" "dist/lumen-$version-web.html"
    echo "dist/lumen-$version-web.html: $(stat -c %s "dist/lumen-$version-web.html") bytes"
    continue
  fi
  name=lumen-$version-$platform-x86_64
  folder=$staging/$name
  mkdir -p "$folder"
  cp assets/spikigbox.3ds "$folder/"
  if [ "$platform" = linux ]; then
    build_program "$linux_build"
    install -m 755 -s "$linux_build/lumen" "$folder/lumen"
    sed "s/@VERSION@/$version/g" packaging/README-linux >"$folder/README"
    cp LICENSE "$folder/LICENSE"
    rm -f "dist/$name.tar.gz"
    tar -C "$staging" --owner=0 --group=0 -czf "dist/$name.tar.gz" "$name"
    echo "dist/$name.tar.gz: $(stat -c %s "dist/$name.tar.gz") bytes"
  else
    build_program "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DLUMEN_PLATFORM_SDL=OFF
    cp "$windows_build/platform/win32/lumen.exe" "$folder/"
    sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/README-windows.txt >"$folder/README.txt"
    sed 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
    rm -f "dist/$name.zip"
    (cd "$staging" && zip -q -r -X "$root/dist/$name.zip" "$name")
    echo "dist/$name.zip: $(stat -c %s "dist/$name.zip") bytes"
  fi
done
