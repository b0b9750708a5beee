#!/usr/bin/env bash
# Builds the web page, build-web/lumen.html: the show in one file that opens
# from disk or from any web host. The program is built twice with Debian's
# emscripten, with WebAssembly SIMD (build-web/simd) and without
# (build-web/portable); the page takes the first where the browser has SIMD.
# Usage: scripts/build-web.sh [build folder, default build-web]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: scripts/build-web.sh [FOLDER]
Builds the web page, FOLDER/lumen.html (FOLDER is build-web by default): the
whole show in one file that opens from disk or from any web host. Needs
Debian's emscripten (./test.sh installs it)."
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) echo "build-web.sh: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
out=${1:-$here/build-web}
mkdir -p "$out" && out=$(cd "$out" && pwd)

# Debian's emscripten runs its JavaScript optimiser on Node and needs
# Debian's acorn, which a Node installed from elsewhere (as on these build
# machines) does not find: "Cannot find module 'acorn'".
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
jobs=${LUMEN_JOBS:-$(nproc)}

for variant in simd portable; do
  simd=ON
  [ "$variant" = portable ] && simd=OFF
  emcmake cmake -S "$here" -B "$out/$variant" -DCMAKE_BUILD_TYPE=Release -DLUMEN_WEB_SIMD=$simd \
    -DLUMEN_PLATFORM_SDL=OFF -DLUMEN_TESTS=OFF -DLUMEN_BENCH=OFF -DLUMEN_TOOLS=OFF >/dev/null
  cmake --build "$out/$variant" --target lumen_program -j "$jobs"
done

# One loader serves both programs: they differ only inside.
cmp -s "$out/simd/lumen.js" "$out/portable/lumen.js" || {
  echo "the two builds' loaders differ" >&2
  exit 1
}
python3 "$here/platform/web/make_page.py" --loader "$out/simd/lumen.js" \
  --simd "$out/simd/lumen.wasm" --portable "$out/portable/lumen.wasm" \
  --page "$here/platform/web/page.html" --script "$here/platform/web/page.js" \
  --worklet "$here/platform/web/sound_worklet.js" --license "$here/LICENSE" --out "$out/lumen.html"
echo "$out/lumen.html: $(stat -c %s "$out/lumen.html") bytes, $(gzip -9c "$out/lumen.html" | wc -c) gzipped"
