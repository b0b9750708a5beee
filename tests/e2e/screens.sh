#!/bin/bash
# The real program on a screen of a given size, with or without a window
# manager, started full screen or with --window; each way it is switched to
# the other with F11 and back with Alt+Enter; a window is then made smaller
# by hand (by 40x100 pixels); last it is ended with Escape.
#   screens.sh SIZE MANAGER START WINDOW_SIZE <lumen> <lumen-capture> <check_screen>
#     SIZE         the Xvfb screen, e.g. 1920x1080
#     MANAGER      openbox or none
#     START        full, window or exclusive (--exclusive: full screen, in
#                  the 640x480 mode where the screen has it, and otherwise
#                  on the screen's own mode with a note on stderr)
#     WINDOW_SIZE  the size a window must open at on that screen, e.g. 1280x960
# A lumen.exe runs under Wine, in the prefix LUMEN_WINE_PREFIX names (one
# made for the tests) or else in a fresh one, with its silent sound output.
# In each state the window must cover the whole screen or have the size
# asked for, and a screenshot must show the picture where the
# placement rule puts it, equal to lumen-capture's frame enlarged, with black
# around it (check_screen says how each is checked). Escape must end the
# program with exit code 0 and nothing written.
#
# The screenshots are taken while the picture is the bars and the band
# between them: from about 1.4 s, when the bars are fully open, to 5.1 s,
# when the model begins to appear in the middle, and from then on it stays
# within a box, as does the title that comes at 10.2 s, until the words
# come at 20.48 s. Frame rows 160 to 319 are the band; the box is 188,109
# 278x263 (what lumen-capture's frames of 5 to 20.4 s show of the model, and
# the title's 264x16 at 193,144, 8 pixels wider on every side), so that a
# slow machine (a program under Wine) still has time for every state.
set -u
size=$1
manager=$2
start=$3
window_size=$4
lumen=$(readlink -f "$5")
capture=$(readlink -f "$6")
checker=$(readlink -f "$7")
folder=$(dirname "$lumen")
band_first=160
band_last=319
model_box=(188 109 278 263)
reference_moment=3

source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
work=$(mktemp -d)
pids=()
pid=""
trap 'stop_started; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

wine=0
case "$lumen" in *.exe) wine=1 ;; esac
for tool in Xvfb xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
[ "$wine" = 0 ] || require_tools wine wineboot wineserver || fail "no Wine"
[ "$manager" = none ] || command -v "$manager" >/dev/null || fail "$manager is missing"
[ -f "$folder/spikigbox.3ds" ] || fail "no spikigbox.3ds beside $lumen"

# The frame of the stretch the screenshots fall in.
(cd "$folder" && "$capture" --frames-dir "$work/frames" --from "$reference_moment" \
    --to "$reference_moment.01" >/dev/null) || fail "lumen-capture failed"
frame=$(ls "$work"/frames/*.png | head -n1)

use_private_home "$work"
if [ "$wine" = 1 ] && [ -n "${LUMEN_WINE_PREFIX:-}" ]; then
    use_wine_prefix "$work"
    WINEPREFIX=$LUMEN_WINE_PREFIX
elif [ "$wine" = 1 ]; then
    make_wine_prefix "$work"
fi
# The root is black, so anything else on it was drawn by the program.
start_xvfb "$work" "$size" -br || fail "Xvfb did not start"
pids+=("$started_pid")
unset WAYLAND_DISPLAY SDL_VIDEODRIVER LUMEN_ALLOW_OFFSCREEN LUMEN_FRAME_STATS
# A freshly started X server on a busy machine can refuse its first client:
# the program is started once the server answers.
for _ in $(seq 50); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
done
if [ "$manager" = openbox ]; then
    start_window_manager "$work" || fail "no window manager"
    pids+=("$started_pid")
fi
screen_width=${size%x*}
screen_height=${size#*x}
whole_screen="0 0 $screen_width $screen_height"

options=()
[ "$start" = window ] && options=(--window)
[ "$start" = exclusive ] && options=(--exclusive)
if [ "$wine" = 1 ]; then
    run=(env LUMEN_AUDIO_DRIVER=silent wine "$lumen")
else
    run=(env SDL_AUDIODRIVER=dummy "$lumen")
fi
start_lumen() {
    (cd "$folder" && exec "${run[@]}" "${options[@]}" >"$work/out" 2>&1 </dev/null) &
    pid=$!
}

ended_early() {
    wait "$pid"
    local code=$?
    pid=""
    fail "lumen ended early with exit code $code: $(cat "$work/out")"
}

start_until_window start_lumen '^quorbel::lumen$' || fail "lumen: $(cat "$work/out")"

# The program's window. SDL may replace the window it made first with one
# its renderer can draw into: until the picture is on the screen it is looked
# up anew each time, then kept in `window`.
window=""
find_window() {
    if [ -n "$window" ]; then
        echo "$window"
    else
        xdotool search --onlyvisible --name '^quorbel::lumen$' 2>/dev/null | tail -n1
    fi
}

# The window's drawing area on the screen: "x y width height".
geometry() {
    local id
    id=$(find_window)
    # Without an id xwininfo would wait for a click.
    [ -n "$id" ] || return 0
    xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}

# A window made smaller by hand, to a size that no whole factor suits.
window_width=${window_size%x*}
window_height=${window_size#*x}
resized_size="$((window_width - 40))x$((window_height - 100))"

# Whether the geometry $2 is that of the state $1.
in_state() {
    local w h
    read -r _ _ w h <<<"$2"
    case "$1" in
        screen) [ "$2" = "$whole_screen" ] ;;
        window) [ "${w}x$h" = "$window_size" ] ;;
        resized) [ "${w}x$h" = "$resized_size" ] ;;
    esac
}

# Waits up to 3 s for the window to take the state $1 ("screen", "window"
# or "resized") and to stay there (a window manager may still move it after its
# size is right), and sets `area` to its geometry.
wait_for_state() {
    local wanted=$1
    local steady=0
    local last=""
    for _ in $(seq 60); do
        kill -0 "$pid" 2>/dev/null || ended_early
        area=$(geometry)
        if in_state "$wanted" "$area" && [ "$area" = "$last" ]; then
            steady=$((steady + 1))
            [ "$steady" -ge 3 ] && return 0
        else
            steady=0
        fi
        last=$area
        sleep 0.05
    done
    fail "expected the $wanted's size, the window is $area (x y width height)"
}

# Tenths of a second since the window appeared.
started=$(date +%s%N)
tenths() {
    echo $((($(date +%s%N) - started) / 100000000))
}
moment() {
    local t
    t=$(tenths)
    echo "$((t / 10)).$((t % 10))"
}

# Takes a screenshot of the whole screen as $1.png and checks it against
# the frame in the window's area. With a second argument ("until-open") it
# tries again while the check fails, until 9 s after the window appeared:
# the bars open by frames, which come more slowly on a busy machine.
check_screen() {
    local name=$1
    local try=0
    while :; do
        try=$((try + 1))
        kill -0 "$pid" 2>/dev/null || ended_early
        # The screen can lag the last flip: a short hold first.
        sleep 0.2
        import -window root "$work/$name.png" 2>/dev/null || fail "no screenshot"
        [ "$(geometry)" = "$area" ] || fail "$name: the window moved from $area to $(geometry)"
        read -r x y w h <<<"$area"
        if "$checker" "$work/$name.png" "$frame" "$x" "$y" "$w" "$h" "$band_first" "$band_last" \
            "${model_box[@]}" >"$work/check.txt"; then
            echo "$name, $(moment) s after the window appeared (try $try):"
            cat "$work/check.txt"
            return 0
        fi
        [ $# -gt 1 ] && [ "$(tenths)" -lt 90 ] || break
    done
    cat "$work/check.txt"
    fail "$name does not show the picture as it should ($(moment) s after the window appeared)"
}

# Keys go where the pointer is when no window manager gives the focus.
press() {
    read -r x y w h <<<"$(geometry)"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) key "$1"
}

if [ "$start" = window ]; then
    first=window
    second=screen
else
    first=screen
    second=window
fi

wait_for_state "$first"
window=$(find_window)
start_area=$area
check_screen "start-$first" until-open
press F11
wait_for_state "$second"
check_screen "F11-$second"
press alt+Return
wait_for_state "$first"
[ "$area" = "$start_area" ] || fail "back from the $second, the window is at $area, not $start_area where it was"
check_screen "alt-enter-$first"
# Wine's X11 driver takes a window whose drawing area covers the whole
# screen for a full-screen one, and a window manager then keeps its size.
if [ "$start" = window ] && [ "$wine" = 1 ] && [ "$area" = "$whole_screen" ]; then
    echo "a window as large as the screen is full screen to Wine: not resized by hand"
elif [ "$start" = window ]; then
    xdotool windowsize "$window" "${resized_size%x*}" "${resized_size#*x}"
    wait_for_state resized
    check_screen "resized"
fi

press Escape
wait_for_exit "$pid" || fail "lumen still running 5 s after Escape"
pid=""
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code after Escape, expected 0: $(cat "$work/out")"
# The 640x480 mode asked for on a screen without it: said so (each time the
# show goes to the whole screen), and nothing else.
if [ "$start" = exclusive ] && [ "$size" != 640x480 ]; then
    grep -q "640x480" "$work/out" && ! grep -qv "640x480" "$work/out" ||
        fail "expected only the note on the 640x480 mode, got: $(cat "$work/out")"
    echo "the 640x480 mode is not offered, and the program said so: $(head -n1 "$work/out")"
elif [ -s "$work/out" ]; then
    fail "wrote without being asked to: $(cat "$work/out")"
fi
echo "ended with exit code 0"
