#!/usr/bin/env bash
# End-to-end tests of the Windows build under Wine, in one Wine prefix made
# for them all, with a private PulseAudio server whose null sink is the sound
# device.
#   tests/wine/wine-e2e.sh EXE_DIR WORK_DIR FRAME_HASHES LINUX_BUILD
# EXE_DIR holds lumen.exe and spikigbox.3ds (an unpacked bundle); each case
# runs in a fresh copy of it. FRAME_HASHES is the Windows build's
# lumen-frame-hashes.exe. LINUX_BUILD is a Linux build of the same sources,
# whose tools measure the program (lumen-capture, check_screen, sync_lead,
# xmrender). WORK_DIR receives the prefix, the logs and the recordings.
#
# Cases:
#   frames: the whole show drawn offline by the Windows build equals the
#     committed per-frame hashes, frame for frame, the closing scene's
#     particle cloud included.
#   command line: --help lists the options (exit code 0), an unknown option
#     is named on stderr (exit code 2).
#   to the end: left alone, the show ends by itself once the song is over
#     (its ten order positions take 102.4 s), with exit code 0: through
#     WASAPI into the sink, with --exclusive on an X server that offers a
#     real 640x480 mode (Xorg's dummy driver at 1920x1080), which must be
#     1920x1080 again afterwards; and, side by side, in a window on the same
#     screen, with no sound device at all (no sound server to be reached),
#     on the silent output. (The programs of one prefix share one desktop,
#     which takes its modes from the first X server it meets: the window is
#     started first, so that the full-screen show keeps the focus, and no
#     other window opens while they play.)
#   the 640x480 mode: --exclusive on that X server switches the screen to
#     640x480 with the picture filling it; F11 gives the desktop's 1920x1080
#     back with the show in a window, Alt+Enter switches to 640x480 again,
#     and Escape ends the show with exit code 0 and the screen at 1920x1080.
#   model missing: the message goes to stderr and into a message box, which
#     the test answers with Return; exit code 1.
#   the wave mapper: asked for (LUMEN_AUDIO_DRIVER=waveout), the song is
#     heard through it; keys other than Escape leave the show running, Escape
#     ends it with exit code 0, and the statistics line names the output.
#   screens: tests/e2e/screens.sh on screens of 1920x1080, 1366x768 and
#     640x480, with openbox and without a window manager, started full screen
#     and with --window, each switched with F11 and back with Alt+Enter; and
#     --exclusive on 640x480 (the mode is there) and on 1920x1080 (it is not:
#     the show stays on the desktop's mode and says so).
#   live sync: tests/e2e/live_sync.sh with the program's sound through WASAPI:
#     the picture against the sound as a viewer sees and hears them.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/servers.sh"
# Timed runs: in a session of their own, as the other timed end-to-end tests.
own_session "$0" "$@"

exe_dir=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
frame_hashes=$(readlink -f "$3")
linux_build=$(cd "$4" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
e2e=$root/tests/e2e

require_tools wine wineboot wineserver Xvfb Xorg xdpyinfo xdotool import identify pulseaudio parec sox || exit 1
for file in "$exe_dir/lumen.exe" "$exe_dir/spikigbox.3ds" "$frame_hashes"; do
    [ -f "$file" ] || { echo "wine-e2e: no $file" >&2; exit 1; }
done
capture=$linux_build/tools/capture/lumen-capture
checker=$linux_build/tests/e2e/check_screen
sync_lead=$linux_build/tests/e2e/sync_lead
xmrender=$linux_build/tools/xmrender/xmrender
for tool in "$capture" "$checker" "$sync_lead" "$xmrender"; do
    [ -x "$tool" ] || { echo "wine-e2e: no $tool (build the Linux side first)" >&2; exit 1; }
done

rm -rf "$work/home" "$work/runtime"
use_private_home "$work"
pids=()
trap stop_started EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}
ge() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# A fresh folder $work/$1 holding what EXE_DIR holds, less the model file
# if $2 is "without-model"; prints its path.
case_dir() {
    local dir=$work/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r "$exe_dir/." "$dir/"
    if [ "${2:-}" = without-model ]; then rm "$dir/spikigbox.3ds"; fi
    echo "$dir"
}

# An X server of its own for a case: sets `display` to its DISPLAY value.
case_screen() {
    mkdir -p "$work/$1-x"
    start_xvfb "$work/$1-x" "${2:-640x480}" -br >/dev/null || { echo "wine-e2e: no Xvfb" >&2; exit 1; }
    pids+=("$started_pid")
    display=$DISPLAY
}

# Xorg with its dummy driver for a case: an X screen of 1920x1080 whose mode
# list also holds 640x480, so that a program can switch the screen's mode as
# on a real monitor (Xvfb has none but its own size). Sets `display`.
desktop_size=1920x1080
case_real_screen() {
    local folder=$work/$1-xorg
    mkdir -p "$folder"
    cat >"$folder/xorg.conf" <<'CONF'
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-1000.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125
    Modeline "640x480" 25.18 640 656 752 800 480 490 492 525
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080" "640x480"
        Virtual 1920 1080
    EndSubSection
EndSection
CONF
    rm -f "$folder/display"
    Xorg -displayfd 3 -config "$folder/xorg.conf" -logfile "$folder/xorg.log" -nolisten tcp -noreset \
        3>"$folder/display" >/dev/null 2>&1 &
    pids+=("$!")
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    [ -s "$folder/display" ] || { echo "wine-e2e: Xorg did not start: $(tail -5 "$folder/xorg.log")" >&2; exit 1; }
    display=:$(head -n1 "$folder/display")
}
# The size of the screen on X display $1, as WIDTHxHEIGHT.
screen_size() {
    DISPLAY=$1 xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 }'
}
# Waits up to $3 seconds for the screen on X display $1 to be $2; sets `mode`
# to its size.
wait_for_mode() {
    for _ in $(seq $(($3 * 10))); do
        mode=$(screen_size "$1")
        [ "$mode" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for process $1, a child of this shell, to end and
# sets rc to its exit code, or to "timeout" (and kills it).
wait_exit() {
    local pid=$1 limit=$2
    for _ in $(seq $((limit * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            rc=0
            wait "$pid" || rc=$?
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rc=timeout
}

start_null_sink "$work" >&2 || { echo "wine-e2e: no sound server" >&2; exit 1; }
pids+=("$started_pid")
start=$(date +%s)
make_wine_prefix "$work"
# The screen and live sync tests run in it too.
export LUMEN_WINE_PREFIX=$WINEPREFIX
echo "Wine prefix made in $(($(date +%s) - start)) s"

# --- the command line
dir=$(case_dir command-line)
(cd "$dir" && wine lumen.exe --help </dev/null >help.txt 2>&1)
rc=$?
[ "$rc" = 0 ] && grep -q -- '--exclusive' "$dir/help.txt" && pass "command line: --help lists the options" ||
    fail "command line: --help gave exit code $rc and: $(cat "$dir/help.txt")"
(cd "$dir" && wine lumen.exe --fullscreen </dev/null >out.txt 2>err.txt)
rc=$?
[ "$rc" = 2 ] && grep -q 'unknown option "--fullscreen"' "$dir/err.txt" &&
    pass "command line: an unknown option is named, exit code 2" ||
    fail "command line: an unknown option gave exit code $rc and: $(cat "$dir/err.txt")"
# Wine's desktop of these runs had no X server: the next ones start afresh.
wineserver -k
wineserver -w

# --- to the end, with and without a sound device, side by side (about 105 s)
# Each writes its exit code and how long it ran to $dir/ended.
# start_to_end NAME [VARIABLE=VALUE...] [-- lumen options], on the X
# display `display`.
start_to_end() {
    local name=$1 dir
    shift
    local variables=() options=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
    [ $# -gt 0 ] && shift && options=("$@")
    dir=$(case_dir "$name")
    (
        cd "$dir" || exit
        started=$(date +%s.%N)
        env DISPLAY="$display" LUMEN_AUDIO_STATS=1 "${variables[@]}" wine lumen.exe "${options[@]}" </dev/null \
            >out.log 2>&1
        code=$?
        echo "$code $(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')" >ended
    ) &
    to_end_pids+=($!)
}
# The song's ten scheduled order positions: 640 rows of 160 ms.
song_seconds=102.4
check_to_end() {
    local name=$1 pid=$2 driver=$3 dir=$work/$1 code=none elapsed=0
    wait_exit "$pid" 200
    [ -f "$dir/ended" ] && read -r code elapsed <"$dir/ended"
    if [ "$code" = 0 ] && ge "$elapsed" "$song_seconds"; then
        pass "$name: the show ends by itself after $(printf %.1f "$elapsed") s (the song: $song_seconds s," \
            "with Wine's start) with exit code 0"
    else
        fail "$name: exit code $code after $elapsed s (expected 0, once the song's $song_seconds s are over)"
        sed 's/^/  | /' "$dir/out.log" | tail -20 >&2
    fi
    if grep -q "^lumen: audio driver $driver, " "$dir/out.log"; then
        pass "$name: $(grep '^lumen: audio driver' "$dir/out.log")"
    else
        fail "$name: no statistics line for the $driver output: $(cat "$dir/out.log")"
    fi
}
to_end_pids=()
case_real_screen to-end
# No sound server is reached at this address: neither WASAPI nor the wave
# mapper opens.
start_to_end no-sound-device PULSE_SERVER=unix:$work/runtime/nothing-here -- --window
# Wine's first start in the prefix takes a while on a busy machine.
for _ in $(seq 300); do
    DISPLAY=$display xdotool search --onlyvisible --name '^quorbel::lumen$' >/dev/null 2>&1 && break
    sleep 0.1
done
start_to_end to-end -- --exclusive
wait_for_mode "$display" 640x480 30 && pass "to-end: --exclusive switched the screen to 640x480" ||
    fail "to-end: with --exclusive the screen is $mode, not 640x480"

# --- frames, while the shows play (it opens no window)
dir=$(case_dir frames)
cp "$frame_hashes" "$dir/"
start=$(date +%s)
if (cd "$dir" && wine "$(basename "$frame_hashes")" hashes.txt </dev/null >"$dir/out.log" 2>&1); then
    first=$(diff <(cut -d' ' -f1-3 "$root/tests/show/show_frames.hash") <(cut -d' ' -f1-3 "$dir/hashes.txt") |
        awk '/^[<>]/ { print $2, $4; exit }')
    if [ -z "$first" ]; then
        pass "frames: all $(($(wc -l <"$dir/hashes.txt") - 1)) frames equal the committed hashes," \
            "$(tail -n1 "$dir/hashes.txt") ($(($(date +%s) - start)) s)"
    else
        fail "frames: frame ${first% *} (order position and row ${first#* }) differs from the committed hash;" \
            "see $dir/hashes.txt"
    fi
else
    fail "frames: lumen-frame-hashes failed: $(cat "$dir/out.log")"
fi

check_to_end to-end "${to_end_pids[1]}" wasapi
wait_for_mode "$display" "$desktop_size" 5 &&
    pass "to-end: the screen is back at $desktop_size after the song's end" ||
    fail "to-end: the screen is left at $mode after the song's end"
check_to_end no-sound-device "${to_end_pids[0]}" silent
stop_started
pids=()

# --- the model file missing: the message on stderr and in a box, exit code 1
dir=$(case_dir no-model without-model)
case_screen no-model
(cd "$dir" && exec wine lumen.exe) >"$dir/out.log" 2>"$dir/err.log" </dev/null &
model_pid=$!
box=""
for _ in $(seq 300); do
    box=$(xdotool search --name '^multimedia error$' 2>/dev/null | head -1)
    [ -n "$box" ] && break
    kill -0 "$model_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -n "$box" ]; then
    pass "model missing: a message box \"multimedia error\" is shown"
    # Without a window manager the key goes to the window under the pointer.
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.5
    xdotool key Return
else
    fail "model missing: no message box appeared"
fi
wait_exit "$model_pid" 30
[ "$rc" = 1 ] && pass "model missing: exit code 1" || fail "model missing: exit code $rc (expected 1)"
# The place it looked, in full, comes first, then the box's own words.
if grep -q 'lumen: cannot find the model file [A-Z]:.*spikigbox.3ds' "$dir/err.log" &&
    grep -q 'multimedia error: cannot open 3ds-file' "$dir/err.log"; then
    pass "model missing: the message and where the model was looked for are on stderr"
else
    fail "model missing: no message on stderr: $(tail -5 "$dir/err.log")"
fi
# Wine's desktop takes its modes from its first X server: the next case's
# needs a desktop of its own.
stop_started
pids=()

# --- the 640x480 mode, switched to and back
dir=$(case_dir exclusive)
case_real_screen exclusive
(cd "$dir" && exec env DISPLAY="$display" LUMEN_AUDIO_DRIVER=silent wine lumen.exe --exclusive </dev/null) \
    >"$dir/out.log" 2>&1 &
show_pid=$!
# expect_mode WHAT SIZE [SECONDS]: the screen takes SIZE within 10 s (or SECONDS).
expect_mode() {
    if wait_for_mode "$display" "$2" "${3:-10}"; then
        pass "the 640x480 mode: $1: the screen is $2"
    else
        fail "the 640x480 mode: $1: the screen is $mode, not $2"
    fi
}
shoot_mode() {
    DISPLAY=$display import -window root "$work/exclusive-$1.png" 2>/dev/null
    local size
    size=$(identify -format '%wx%h' "$work/exclusive-$1.png" 2>/dev/null)
    [ "$size" = "$2" ] && pass "the 640x480 mode: $1: a screenshot of $size" ||
        fail "the 640x480 mode: $1: the screenshot is ${size:-missing}, not $2"
}
# Without a window manager nothing gives the window the keyboard again when
# the screen's mode has changed under it: the keys go to the show's window
# by name.
press_in_show() {
    local window
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^quorbel::lumen$' | tail -n1)
    DISPLAY=$display xdotool windowfocus "$window" key "$1"
}
expect_mode "started" 640x480 30
sleep 3
shoot_mode started 640x480
press_in_show F11
expect_mode "after F11, a window" "$desktop_size"
press_in_show alt+Return
expect_mode "after Alt+Enter" 640x480
press_in_show Escape
wait_exit "$show_pid" 30
[ "$rc" = 0 ] && pass "the 640x480 mode: Escape ends the program with exit code 0" ||
    fail "the 640x480 mode: exit code $rc after Escape: $(tail -5 "$dir/out.log")"
expect_mode "after Escape" "$desktop_size"
stop_started
pids=()

# --- the wave mapper, asked for
start_null_sink "$work" >&2 || { echo "wine-e2e: no sound server" >&2; exit 1; }
pids+=("$started_pid")
dir=$(case_dir wave-mapper)
case_screen wave-mapper
(cd "$dir" && exec env LUMEN_AUDIO_DRIVER=waveout LUMEN_AUDIO_STATS=1 wine lumen.exe </dev/null) \
    >"$dir/out.log" 2>&1 &
show_pid=$!
# The monitor gives data only while something plays.
parec -d lumen_sink.monitor --format=s16le --rate=44100 --channels=2 --raw "$work/wave-mapper.raw" &
recorder=$!
sleep 8
# Without a window manager the keys go to the window under the pointer.
xdotool mousemove 320 240
xdotool key a space Return F4
sleep 2
if kill -0 "$show_pid" 2>/dev/null; then
    pass "wave mapper: keys other than Escape leave the show running"
else
    fail "wave mapper: the program ended on a key other than Escape"
fi
xdotool key Escape
wait_exit "$show_pid" 30
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
[ "$rc" = 0 ] && pass "wave mapper: Escape ends the program with exit code 0" ||
    fail "wave mapper: exit code after Escape: $rc (expected 0): $(tail -5 "$dir/out.log")"
grep -q '^lumen: audio driver waveout, ' "$dir/out.log" && pass "wave mapper: $(cat "$dir/out.log")" ||
    fail "wave mapper: no statistics line for it: $(cat "$dir/out.log")"
stats() { sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n remix 1 stat 2>&1; }
rms=$(stats "$work/wave-mapper.raw" | awk '/RMS +amplitude/ { print $3 }')
length=$(stats "$work/wave-mapper.raw" | awk '/Length/ { print $3 }')
if [ -n "$rms" ] && ge "$rms" 0.01 && ge "$length" 3; then
    pass "wave mapper: the song is heard ($length s recorded, RMS $rms)"
else
    fail "wave mapper: the song is not heard (recorded ${length:-0} s, RMS ${rms:-none})"
fi
stop_started
pids=()

# --- screens: each run starts its own X server (and window manager), and
# ends every process of the prefix when it is done
dir=$(case_dir screens)
screen() {
    local log=$work/screen-$1-$2-$3.log
    if "$e2e/screens.sh" "$@" "$dir/lumen.exe" "$capture" "$checker" >"$log" 2>&1; then
        pass "screen $1, $2, $3: $(grep -c 'the picture is where the rule puts it' "$log") states as they should be"
    else
        fail "screen $1, $2, $3: $(tail -n1 "$log") (see $log)"
    fi
}
for sizes in 1920x1080:1280x960 1366x768:640x480 640x480:640x480; do
    for manager in none openbox; do
        for start in full window; do
            screen "${sizes%:*}" "$manager" "$start" "${sizes#*:}"
        done
    done
done
screen 640x480 none exclusive 640x480
screen 1920x1080 openbox exclusive 1280x960

# --- picture against sound, through WASAPI
if "$e2e/live_sync.sh" --wine-goal show "$dir/lumen.exe" "$sync_lead" "$xmrender" "$root/assets/song.xm" \
    "$work/live-sync" >"$work/live-sync.log" 2>&1; then
    pass "live sync: $(grep 'median lead' "$work/live-sync.log")"
else
    fail "live sync: $(grep -E 'median lead|goal|program' "$work/live-sync.log" | tr '\n' ' ') (see $work/live-sync.log)"
fi

if [ "$failures" -ne 0 ]; then
    echo "wine-e2e: $failures check(s) failed" >&2
    exit 1
fi
echo "wine-e2e: all checks passed"
