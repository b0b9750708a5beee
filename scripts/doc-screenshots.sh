#!/bin/bash
# Takes the README's screenshots of lumen, each 13 s into the show: on a
# 1920x1080 screen full screen without a window manager and with openbox,
# and with --window under openbox, scaled to half size (one screen pixel a
# show pixel); and full screen on a 1366x768 screen under openbox, at its
# own size (the smooth filter). They are written as docs/screen-*.png.
# Given the folder of a Windows build (lumen.exe and spikigbox.3ds), it takes
# lumen.exe's under Wine instead: full screen and with --window on a
# 1920x1080 screen under openbox, at half size, as docs/wine-*.png.
# Usage: scripts/doc-screenshots.sh [build folder, default build]
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/.."
docs=$(pwd)/docs
folder=$(readlink -f "${1:-build}")
source tests/e2e/servers.sh
if [ -f "$folder/lumen.exe" ]; then
    lumen=$folder/lumen.exe
    run=(env LUMEN_AUDIO_DRIVER=silent wine "$lumen")
    prefix=wine
else
    lumen=$folder/lumen
    [ -x "$lumen" ] || { echo "no program at $lumen"; exit 1; }
    run=(env SDL_AUDIODRIVER=dummy "$lumen")
    prefix=screen
fi

moment=13
work=$(mktemp -d)
pids=()
pid=""
trap 'stop_started; rm -rf "$work"' EXIT
use_private_home "$work"
[ "$prefix" = screen ] || make_wine_prefix "$work"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER LUMEN_ALLOW_OFFSCREEN LUMEN_FRAME_STATS

# shoot SIZE MANAGER SCALE NAME [lumen options]: one screenshot of a screen
# of SIZE, scaled to SCALE, as docs/screen-SIZE-NAME.png (wine-... for
# lumen.exe).
shoot() {
    local size=$1 manager=$2 scale=$3 name=$prefix-$1-$4
    shift 4
    options=("$@")
    start_xvfb "$work" "$size" -br || exit 1
    pids+=("$started_pid")
    if [ "$manager" = openbox ]; then
        start_window_manager "$work" || exit 1
        pids+=("$started_pid")
    fi
    start_until_window start_lumen '^quorbel::lumen$' || exit 1
    sleep "$moment"
    import -window root "$work/$name.png"
    convert "$work/$name.png" -resize "$scale" "$docs/$name.png"
    xdotool key Escape
    wait_for_exit "$pid" || exit 1
    pid=""
    stop_started
    rm -f "$work/display"
    echo "docs/$name.png"
}

start_lumen() {
    (cd "$folder" && exec "${run[@]}" "${options[@]}" >/dev/null 2>&1 </dev/null) &
    pid=$!
}

if [ "$prefix" = wine ]; then
    shoot 1920x1080 openbox 50% full-openbox
    shoot 1920x1080 openbox 50% window-openbox --window
    exit 0
fi
shoot 1920x1080 none 50% full-bare
shoot 1920x1080 openbox 50% full-openbox
shoot 1920x1080 openbox 50% window-openbox --window
shoot 1366x768 openbox 100% full-openbox
