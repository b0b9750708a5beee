#!/bin/bash
# Picture against sound as a viewer sees and hears them: the real program
# under Xvfb at 640x480 with its sound through a private PulseAudio null
# sink. One ffmpeg grabs the screen strip where the words end (all of them
# end on column 635) 240 times a second and records the sink's monitor, every
# grab and every sound packet stamped with the wall clock. sync_lead then
# sets the flash of each word of order positions 2 and 3 against the moment
# the first sample of its row was heard, found by lining the recording up
# with xmrender's render of the song. After the last word, Escape ends the
# program, which must write its sound statistics.
#   live_sync.sh [options] show <lumen or lumen.exe> <sync_lead> <xmrender> <song.xm> [work folder]
#   live_sync.sh [options] control <sync_control> <sync_lead> [work folder]
#   live_sync.sh [options] page chromium|firefox <lumen.html> <sync_lead> <xmrender> <song.xm> [work folder]
# The control is a program whose flash and sound agree by construction: what
# is measured on it is the method's own error.
# The page is the web page in a browser in kiosk mode, under openbox (without
# a window manager the kiosk window does not fill the screen), started with a
# real click and ended with Escape by tests/web/page_sync.py, which checks
# that its canvas stands at 1x at 0,0 and samples the page's clock; the
# page's heard position against what was heard is measured too (sync_lead
# clock), and must stay within the clock's goal.
# Options:
#   --busy           two shell busy loops keep both cores busy meanwhile
#   --server-buffer MS   the program asks the sound server for a buffer of
#                    MS milliseconds (PULSE_LATENCY_MSEC)
#   --sdl-driver NAME    the program plays through SDL's audio with that
#                    driver (SDL_AUDIODRIVER) instead of its own choice
#   --clock-goal MS  page: the page's clock must lie within MS milliseconds
#                    of what was heard (median of its samples)
#   --page-goal      page: judge the leads by what a browser's display allows
#                    (|median| <= 20 ms, nine events in ten within 40 ms)
#   --method-goal    judge the leads by the method's own limits (|median| <= 2 ms,
#                    nine events in ten within 5 ms) instead of the show's
#                    goal (|median| <= 5 ms, every event within 12 ms)
#   --wine-goal      judge the leads by the goal for a lumen.exe under Wine
#                    (see sync_lead.cpp)
#   --restart-server AT OUT  the sound server is killed AT seconds after the
#                    program started and started again OUT seconds later;
#                    the recording begins with its return, and its sound
#                    must come back within 1 s of it
#   --move-sink AT MS    the program's stream is moved AT seconds after it
#                    started to a second sink whose latency is MS
#                    milliseconds longer (a tunnel into the first)
# After Escape the sound must stop within 100 ms (measured on the show's runs
# without busy loops; with a slow sink, 100 ms more than its latency).
# A lumen.exe runs under Wine, in the prefix LUMEN_WINE_PREFIX names (one
# made for the tests) or else in a fresh one. Exit code: that of
# sync_lead measure (0 goal met, 1 missed, 2 not measured), or 2 when the
# program failed, or 3 when the page's browser stopped answering.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
own_session "$0" "$@"

busy=0
server_buffer=""
sdl_driver=""
goal=(--show-goal)
clock_goal=0
restart_at=""
restart_after=""
move_at=""
slow_sink_milliseconds=""
while [ $# -gt 0 ]; do
    case "$1" in
        --busy) busy=1; shift ;;
        --server-buffer) server_buffer=${2:?--server-buffer wants milliseconds}; shift 2 ;;
        --sdl-driver) sdl_driver=${2:?--sdl-driver wants a driver}; shift 2 ;;
        --method-goal) goal=(--method-goal); shift ;;
        --page-goal) goal=(--page-goal); shift ;;
        --wine-goal) goal=(--wine-goal); shift ;;
        --clock-goal) clock_goal=${2:?--clock-goal wants milliseconds}; shift 2 ;;
        --restart-server) restart_at=${2:?--restart-server wants a time}; restart_after=${3:?and a length}; shift 3 ;;
        --move-sink) move_at=${2:?--move-sink wants a time}; slow_sink_milliseconds=${3:?and a latency}; shift 3 ;;
        *) break ;;
    esac
done
mode=${1:-}
case "$mode" in
    show) [ $# -ge 5 ] || { echo "usage: see the top of $0"; exit 2; }
          program=$(readlink -f "$2"); sync_lead=$(readlink -f "$3")
          xmrender=$(readlink -f "$4"); song=$(readlink -f "$5"); work=${6:-$(mktemp -d)} ;;
    page) [ $# -ge 6 ] || { echo "usage: see the top of $0"; exit 2; }
          browser=$2; program=$(readlink -f "$3"); sync_lead=$(readlink -f "$4")
          xmrender=$(readlink -f "$5"); song=$(readlink -f "$6"); work=${7:-$(mktemp -d)} ;;
    control) [ $# -ge 3 ] || { echo "usage: see the top of $0"; exit 2; }
          program=$(readlink -f "$2"); sync_lead=$(readlink -f "$3"); work=${4:-$(mktemp -d)} ;;
    *) echo "usage: see the top of $0"; exit 2 ;;
esac
mkdir -p "$work" && work=$(cd "$work" && pwd)
folder=$(dirname "$program")
wine=0
case "$program" in *.exe) wine=1 ;; esac
require_tools Xvfb pulseaudio ffmpeg ffprobe xdotool || exit 2
[ "$wine" = 0 ] || require_tools wine wineboot wineserver || exit 2

# The strip: the last two glyphs of every word (12 x 16 each, right edge on
# column 635, rows 170 to 311) with a little margin.
region_x=610
region_y=168
region_width=26
region_height=146
# The last word (order position 3, row 35) is heard about 38 s into the
# song; the program is given that and its start-up.
show_seconds=44

rm -rf "$work/recording" "$work/recording.nut"
mkdir -p "$work/recording"
pids=()
trap stop_started EXIT
start_private_servers "$work" ${slow_sink_milliseconds:+--slow-sink "$slow_sink_milliseconds"} || exit 2
server_pid=${pids[0]}
if [ "$mode" = page ]; then
    require_tools openbox python3 || exit 2
    start_window_manager "$work" || exit 2
    pids+=($started_pid)
fi

if [ "$mode" = show ]; then
    [ -f "$folder/spikigbox.3ds" ] || { echo "no spikigbox.3ds beside $program"; exit 2; }
    "$xmrender" --rows "$song" "$work/render.wav" >"$work/rows.txt" || { echo "xmrender failed"; exit 2; }
    "$sync_lead" words "$work/rows.txt" "$region_y" >"$work/events.txt" || exit 2
    if [ "$wine" = 1 ]; then
        if [ -n "${LUMEN_WINE_PREFIX:-}" ]; then
            use_wine_prefix "$work"
            WINEPREFIX=$LUMEN_WINE_PREFIX
        else
            make_wine_prefix "$work"
        fi
        run=(wine "$program")
    else
        run=("$program")
    fi
elif [ "$mode" = page ]; then
    "$xmrender" --rows "$song" "$work/render.wav" >"$work/rows.txt" || { echo "xmrender failed"; exit 2; }
    "$sync_lead" words "$work/rows.txt" "$region_y" >"$work/events.txt" || exit 2
    # The page's start and a sound that gaps under load get a few seconds more.
    run=(/usr/bin/python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)/page_sync.py" "$browser" "$program"
         "$work" $((show_seconds + 4)))
else
    run=("$program" "$work" "$region_x" "$region_y" "$region_width" "$region_height")
fi

# Stamps in microseconds of the wall clock, as each grab and each sound
# packet was taken; every grab is kept. Sets `recorder`.
start_recorder() {
    ffmpeg -hide_banner -loglevel error -nostdin \
        -thread_queue_size 4096 -f x11grab -framerate 240 -draw_mouse 0 \
        -video_size "${region_width}x$region_height" -i "$DISPLAY+$region_x,$region_y" \
        -thread_queue_size 4096 -f pulse -sample_rate 44100 -channels 2 -i lumen_sink.monitor \
        -map 0:v -map 1:a -c:v rawvideo -pix_fmt gray -c:a pcm_s16le \
        -copyts -fps_mode passthrough -enc_time_base -1 -f nut -y "$work/recording.nut" \
        2>"$work/ffmpeg.log" &
    recorder=$!
    pids+=($recorder)
    # The sound packets' stamps settle within the first second.
    sleep 2
    kill -0 "$recorder" 2>/dev/null || { echo "ffmpeg failed: $(cat "$work/ffmpeg.log")"; exit 2; }
}
start_recorder

busy_pids=()
if [ "$busy" = 1 ]; then
    start_busy_loops
    pids+=("${busy_pids[@]}")
fi

program_env=(LUMEN_AUDIO_STATS=1)
[ -n "$server_buffer" ] && program_env+=(PULSE_LATENCY_MSEC="$server_buffer")
[ -n "$sdl_driver" ] && program_env+=(SDL_AUDIODRIVER="$sdl_driver")
(cd "$folder" && exec env -u SDL_AUDIODRIVER "${program_env[@]}" "${run[@]}" </dev/null) \
    >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
code=0
if [ "$mode" = show ]; then
    waited=0
    if [ -n "$restart_at" ]; then
        sleep "$restart_at"
        # The recording goes with the server; a new one starts with its return.
        kill -INT "$recorder" && wait "$recorder"
        kill "$server_pid" && wait "$server_pid"
        sleep "$restart_after"
        restarted=$(date +%s.%N)
        start_null_sink "$work" || exit 2
        pids+=($started_pid)
        start_recorder
        waited=$(awk -v a="$restart_at" -v b="$restart_after" 'BEGIN { print int(a + b + 2) }')
    elif [ -n "$move_at" ]; then
        sleep "$move_at"
        # The program's sink input, by its name; the tunnel's own input runs
        # on the first sink too.
        stream=$(pactl list sink-inputs | awk '/^Sink Input #/ { n = substr($3, 2) } /application.name = "lumen"/ { print n }')
        [ -n "$stream" ] || { echo "no stream of the program to move"; exit 2; }
        pactl move-sink-input "$stream" slow_sink || { echo "the stream could not be moved"; exit 2; }
        echo "moved the program's stream to a sink $slow_sink_milliseconds ms slower at $move_at s"
        waited=$move_at
    fi
    sleep $((show_seconds - waited))
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early: $(cat "$work/program.log")"; exit 2; }
    # Without a window manager the key goes to the window under the pointer
    # or with the focus: the program's, the only one.
    escaped=$(date +%s.%N)
    xdotool key Escape
fi
for _ in $(seq 1200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && { echo "the program did not end"; exit 2; }
wait "$program_pid"
code=$?
kill "${busy_pids[@]}" 2>/dev/null
sleep 1
kill -INT "$recorder"
wait "$recorder"
cat "$work/program.log"
# The browser stopped answering once its sound started (page_sync.py says so).
[ "$mode" = page ] && [ "$code" -eq 3 ] && exit 3
if [ "$code" -ne 0 ]; then
    echo "the program ended with exit code $code"
    exit 2
fi

recording=$work/recording
ffmpeg -hide_banner -loglevel error -i "$work/recording.nut" \
    -map 0:v -c copy -f rawvideo "$recording/video.raw" \
    -map 0:a -c copy -f s16le "$recording/audio.raw" || exit 2
ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$work/recording.nut" \
    >"$recording/video.stamps" || exit 2
ffprobe -v error -select_streams a -show_entries packet=pts_time,size -of csv=p=0 "$work/recording.nut" \
    >"$recording/audio.stamps" || exit 2
rm -f "$work/recording.nut"
"$sync_lead" measure "${goal[@]}" "$work/render.wav" "$work/events.txt" "$recording" \
    "$region_width" "$region_height"
measured=$?
if [ "$mode" = page ]; then
    "$sync_lead" clock "$work/render.wav" "$recording" "$work/clock.txt" "$clock_goal"
    clocked=$?
    [ "$measured" -eq 0 ] && measured=$clocked
fi
if [ "$mode" = show ]; then
    grep -q '^lumen: audio driver ' "$work/program.log" || { echo "no sound statistics after Escape"; exit 2; }
fi
if [ "$mode" = show ] && [ "$wine" = 0 ]; then
    read -r first_loud last_loud < <("$sync_lead" loud "$recording") || exit 2
    if [ -n "$restart_at" ]; then
        grep -qE '^lumen: audio driver libpulse, .*device lost at [0-9.]+ s, back at [0-9.]+ s' "$work/program.log" ||
            { echo "the report does not say when the server was lost and came back"; exit 2; }
        back=$(awk -v a="$first_loud" -v b="$restarted" 'BEGIN { printf "%.0f", (a - b) * 1000 }')
        echo "sound heard again $back ms after the server came back"
        [ "$back" -le 1000 ] || { echo "the sound took longer than 1 s to come back"; exit 1; }
    fi
    if [ "$busy" = 0 ]; then
        # What the slow sink holds when the stream ends still plays, as it
        # would from a wireless headset.
        allowed=$((100 + ${slow_sink_milliseconds:-0}))
        stopped=$(awk -v a="$last_loud" -v b="$escaped" 'BEGIN { printf "%.0f", (a - b) * 1000 }')
        echo "the sound stopped $stopped ms after Escape"
        [ "$stopped" -le "$allowed" ] || { echo "the sound went on for more than $allowed ms after Escape"; exit 1; }
    fi
fi
exit "$measured"
