#!/bin/bash
# Starts the real program and checks how it begins and ends.
#   smoke.sh escape <lumen>      under Xvfb: frames appear, Escape ends it with 0
#                                and nothing is written
#   smoke.sh frame-stats <lumen> the same with LUMEN_FRAME_STATS=1: Escape
#                                writes the frame statistics line
#   smoke.sh terminate <lumen>   under Xvfb: SIGTERM closes it like the window's close, 0
#   smoke.sh no-display <lumen>  with no display at all, and with DISPLAY naming
#                                one where no X server runs: exit code 1 and
#                                one line saying why, with the DISPLAY tried
#   smoke.sh options <lumen>     --help lists the options with exit code 0, an
#                                unknown option is named with exit code 2;
#                                neither opens a display
#   smoke.sh missing-model <lumen>  under Xvfb, a copy of the program run where
#                                no model lies, in its folder nor in the
#                                working folder: a line naming both places,
#                                then a message box before any window; OK
#                                ends it with exit code 1
#   smoke.sh model-beside <lumen>  run from a folder without a model: the
#                                program takes the one beside it and plays
#   smoke.sh damaged-model <lumen>  run beside a damaged model (empty, cut
#                                short, text, compressed bytes, a folder): the show
#                                plays, a line names the file and what is
#                                wrong with it, Escape gives 0
#   smoke.sh no-sound <lumen>    no sound server and no sound device: one line
#                                says the show plays silently and why, and
#                                nothing of the sound library's own
#   smoke.sh window-destroyed <lumen>  another program destroys the window: a
#                                line says so and the program ends with 1
#   smoke.sh audio-stats <lumen> under Xvfb with a private sound server and
#                                LUMEN_AUDIO_STATS=1: it plays through the
#                                server, and Escape writes the sound report
#   smoke.sh server-lost <lumen> the same, but the sound server is killed
#                                mid-show: the show plays on, and Escape
#                                writes the report with the loss in it
# The program runs from its own folder, where its model file lies, with SDL's
# silent sound output unless a sound server is started for it, or the mode
# says otherwise.
set -u
mode=$1
lumen=$(readlink -f "$2")
folder=$(dirname "$lumen")
work=$(mktemp -d)
xvfb=""
pulse=""
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Gives the program 5 s to end after $1 and sets code to its exit code
# (wait_for_exit comes with servers.sh, sourced before the first use).
wait_for_end() {
    wait_for_exit "$pid" || fail "lumen still running 5 s after $1"
    code=$exit_code
    pid=""
}

[ -x "$lumen" ] || fail "no program at $lumen"
[ -f "$folder/spikigbox.3ds" ] || fail "no spikigbox.3ds beside $lumen"

# Runs the program without a display reachable, DISPLAY set to $1 (unset
# when empty), and expects exit code 1 and exactly the line $2.
expect_no_display() {
    local display=(-u DISPLAY)
    [ -n "$1" ] && display=(DISPLAY="$1")
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u LUMEN_ALLOW_OFFSCREEN "${display[@]}" SDL_AUDIODRIVER=dummy \
        timeout 20 "$lumen" >"$work/out" 2>&1 </dev/null
    code=$?
    [ "$code" -eq 1 ] || fail "exit code $code, expected 1: $(cat "$work/out")"
    [ "$(cat "$work/out")" = "$2" ] || fail "printed: $(cat "$work/out")"
    echo "exit code 1: $2"
}

if [ "$mode" = no-display ]; then
    cd "$folder"
    expect_no_display "" "lumen: no desktop to show the show on: DISPLAY is not set (start lumen from a desktop session, or set DISPLAY to the X display to use)"
    # A display number no X server here has taken.
    dead=:$((9000 + $$ % 900))
    [ ! -e "/tmp/.X11-unix/X${dead#:}" ] || fail "an X server runs at $dead"
    expect_no_display "$dead" "lumen: cannot open the display: no X server answers at DISPLAY=$dead (is the desktop running, and may this user use it?)"
    exit 0
fi

if [ "$mode" = options ]; then
    cd "$folder"
    without_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 20 "$lumen")
    "${without_display[@]}" --help >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 0 ] || fail "--help: exit code $code, expected 0"
    for option in --window --help F11 Alt+Enter Escape; do
        grep -q -- "$option" "$work/out" || fail "--help does not mention $option: $(cat "$work/out")"
    done
    [ ! -s "$work/err" ] || fail "--help wrote to stderr: $(cat "$work/err")"
    "${without_display[@]}" --windowed >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 2 ] || fail "--windowed: exit code $code, expected 2"
    grep -q -- 'unknown option "--windowed"' "$work/err" || fail "--windowed: no clear message: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "--windowed wrote to stdout: $(cat "$work/out")"
    echo "--help: exit code 0; an unknown option: exit code 2 and $(cat "$work/err")"
    exit 0
fi

for tool in Xvfb xdotool xwininfo import identify; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

# The root is black, so anything else on it was drawn by the program.
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
start_xvfb "$work" -br || fail "Xvfb did not start"
xvfb=$started_pid
unset WAYLAND_DISPLAY SDL_VIDEODRIVER LUMEN_ALLOW_OFFSCREEN

# The top-level window named $1 as "width height x y", or nothing.
window_geometry() {
    xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | head -n1 |
        sed -E 's/.* ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+) .*/\1 \2 \3 \4/'
}

if [ "$mode" = missing-model ]; then
    # The build puts a model beside the program: a copy of it stands alone.
    mkdir "$work/empty" "$work/alone"
    cp "$lumen" "$work/alone/lumen"
    (cd "$work/empty" && SDL_AUDIODRIVER=dummy exec "$work/alone/lumen" >"$work/out" 2>&1 </dev/null) &
    pid=$!
    box=""
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || fail "lumen ended without waiting for the message: $(cat "$work/out")"
        box=$(window_geometry "multimedia error")
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no message box"
    said="lumen: cannot find the model file: looked for $work/empty/spikigbox.3ds and $work/alone/spikigbox.3ds
multimedia error: cannot open 3ds-file"
    [ "$(cat "$work/out")" = "$said" ] || fail "on stderr: $(cat "$work/out")"
    [ -z "$(window_geometry "quorbel::lumen")" ] || fail "the display was opened before the model was read"
    # Click the box's OK button, centred near its bottom edge.
    read -r w h x y <<<"$box"
    xdotool mousemove $((x + w / 2)) $((y + h - 28)) click 1
    wait_for_end "OK"
    [ "$code" -eq 1 ] || fail "exit code $code after OK, expected 1"
    echo "$(head -n1 "$work/out")"
    echo "message box answered; exit code 1"
    exit 0
fi

unset LUMEN_FRAME_STATS LUMEN_AUDIO_STATS
[ "$mode" = frame-stats ] && export LUMEN_FRAME_STATS=1
sound=(SDL_AUDIODRIVER=dummy)
case "$mode" in
    audio-stats | server-lost)
        command -v pulseaudio >/dev/null || fail "pulseaudio is missing"
        use_private_home "$work"
        start_null_sink "$work" || fail "no sound server"
        pulse=$started_pid
        export LUMEN_AUDIO_STATS=1
        sound=(-u SDL_AUDIODRIVER) ;;
    no-sound)
        # No server at the address the program is given, and an ALSA with
        # no device at all, whatever this machine has.
        use_private_home "$work"
        : >"$work/alsa.conf"
        sound=(-u SDL_AUDIODRIVER ALSA_CONFIG_PATH="$work/alsa.conf") ;;
esac
# Where the program is run from: its own folder, unless the mode says.
run_folder=$folder

# Why the program is gone, when it ended before it was asked to.
ended_early() {
    wait "$pid"
    local code=$?
    pid=""
    fail "lumen ended early with exit code $code: $(cat "$work/out")"
}

start_lumen() {
    (cd "$run_folder" && exec env "${sound[@]}" "$lumen" >"$work/out" 2>&1 </dev/null) &
    pid=$!
}

# Starts the program and waits for the window (started once more if the
# display refused it), then for a picture that is not all one colour.
start_showing() {
    start_until_window start_lumen '^quorbel::lumen$' || fail "lumen: $(cat "$work/out")"
    colours=0
    for _ in $(seq 40); do
        sleep 0.25
        kill -0 "$pid" 2>/dev/null || ended_early
        import -window root "$work/shot.png" 2>/dev/null || continue
        colours=$(identify -format '%k' "$work/shot.png" 2>/dev/null || echo 0)
        [ "$colours" -gt 1 ] && break
    done
    [ "$colours" -gt 1 ] || fail "the screen stayed one colour"
    size=$(identify -format '%wx%h' "$work/shot.png")
    echo "screen $size shows $colours colours"
}

# Escape, then exit code 0 with the window gone.
end_with_escape() {
    xdotool key Escape
    wait_for_end "Escape"
    [ "$code" -eq 0 ] || fail "exit code $code, expected 0; output: $(cat "$work/out")"
    [ -z "$(xdotool search --name '^quorbel::lumen$' 2>/dev/null)" ] || fail "window left behind"
}

if [ "$mode" = damaged-model ]; then
    model=$folder/spikigbox.3ds
    without="the show plays without its 3D object"
    for kind in empty cut text noise folder; do
        run_folder=$work/$kind
        mkdir "$run_folder"
        damaged=$run_folder/spikigbox.3ds
        case "$kind" in
            empty) : >"$damaged"; says="is empty: $without" ;;
            cut) head -c 100 "$model" >"$damaged"
                 says="is cut short (it holds 100 of its $(stat -c %s "$model") bytes): $without" ;;
            text) echo "a model, honestly" >"$damaged"; says="is not a 3D Studio (.3ds) file: $without" ;;
            noise) yes lumen | head -c 65536 | gzip -9n >"$damaged"
                   says="is not a 3D Studio (.3ds) file: $without" ;;
            folder) mkdir "$damaged"; says="is a folder, not a file: $without" ;;
        esac
        start_showing
        end_with_escape
        [ "$(cat "$work/out")" = "lumen: the model file $damaged $says" ] || fail "$kind: said $(cat "$work/out")"
        echo "$kind: $(cat "$work/out"); exit code 0 after Escape"
    done
    exit 0
fi

if [ "$mode" = model-beside ]; then
    run_folder=$work/elsewhere
    mkdir "$run_folder"
    start_showing
    end_with_escape
    [ ! -s "$work/out" ] || fail "wrote: $(cat "$work/out")"
    echo "run from a folder without a model: it played with the one beside it; exit code 0 after Escape"
    exit 0
fi

start_showing

case "$mode" in
    escape | frame-stats | audio-stats | no-sound) xdotool key Escape ;;
    window-destroyed)
        # Found afresh: the window first found may have been made anew since
        # (an OpenGL renderer does so).
        window=$(xdotool search --onlyvisible --name '^quorbel::lumen$' | tail -n1)
        xdotool windowclose "$window"
        wait_for_end "its window was destroyed"
        [ "$code" -eq 1 ] || fail "exit code $code, expected 1; output: $(cat "$work/out")"
        [ "$(cat "$work/out")" = "lumen: the show's window was destroyed by another program: the show ends" ] ||
            fail "wrote: $(cat "$work/out")"
        echo "exit code 1: $(cat "$work/out")"
        exit 0 ;;
    server-lost)
        kill "$pulse"
        wait "$pulse" 2>/dev/null
        pulse=""
        sleep 3
        kill -0 "$pid" 2>/dev/null || ended_early
        # The song goes on without its sound, and the picture with it.
        import -window root "$work/before.png" 2>/dev/null
        sleep 1
        import -window root "$work/after.png" 2>/dev/null
        [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" != 0 ] ||
            fail "the picture stood still after the sound server went away"
        echo "the show plays on after its sound server went away"
        xdotool key Escape ;;
    terminate) kill -TERM "$pid" ;;
    *) fail "unknown mode $mode" ;;
esac

wait_for_end "$mode"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0; output: $(cat "$work/out")"
# The window is gone with the process and the desktop is back.
[ -z "$(xdotool search --name '^quorbel::lumen$' 2>/dev/null)" ] || fail "window left behind"
echo "ended with exit code 0"

# The statistics line: frames counted, every figure in its place.
stats='^lumen: [0-9]+ frames, flip interval min [0-9.]+ ms, median [0-9.]+ ms, p99 [0-9.]+ ms, max [0-9.]+ ms, [0-9]+ late \(over 20 ms\), CPU [0-9]+ ms per second$'
# The sound report: through the server, and with the time of its loss when
# it went away.
report='^lumen: audio driver libpulse, [0-9]+ underruns, [0-9]+ device gaps \([0-9.]+ ms\)'
if [ "$mode" = frame-stats ]; then
    line=$(grep -E "$stats" "$work/out") || fail "no frame statistics line in: $(cat "$work/out")"
    frames=$(sed -E 's/^lumen: ([0-9]+) frames.*/\1/' <<<"$line")
    [ "$frames" -gt 1 ] || fail "only $frames frames counted: $line"
    echo "$line"
elif [ "$mode" = audio-stats ]; then
    line=$(grep -E "$report\$" "$work/out") || fail "no sound report in: $(cat "$work/out")"
    echo "$line"
elif [ "$mode" = no-sound ]; then
    [ "$(wc -l <"$work/out")" -eq 1 ] && grep -q '^lumen: playing silently: no sound server answered and no sound device was found (.*)$' "$work/out" ||
        fail "expected one line about the silence, got: $(cat "$work/out")"
    cat "$work/out"
elif [ "$mode" = server-lost ]; then
    line=$(grep -E "$report, device lost at [0-9.]+ s\$" "$work/out") ||
        fail "no report of the lost device in: $(cat "$work/out")"
    echo "$line"
elif [ -s "$work/out" ]; then
    fail "wrote without being asked to: $(cat "$work/out")"
fi
