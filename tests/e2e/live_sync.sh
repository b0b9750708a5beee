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
# The control is a program whose flash and sound agree by construction: what
# is measured on it is the method's own error.
# Options:
#   --busy           two shell busy loops keep both cores busy meanwhile
#   --server-buffer MS   the program asks the sound server for a buffer of
#                    MS milliseconds (PULSE_LATENCY_MSEC)
#   --sdl-driver NAME    the program plays through SDL's audio with that
#                    driver (SDL_AUDIODRIVER) instead of its own choice
#   --method-goal    judge the leads by the method's own limits (|median| <= 2 ms,
#                    nine events in ten within 5 ms) instead of the show's
#                    goal (|median| <= 5 ms, every event within 12 ms)
#   --wine-goal      judge the leads by the goal for a lumen.exe under Wine
#                    (see sync_lead.cpp)
# A lumen.exe runs under Wine, in the prefix LUMEN_WINE_PREFIX names (one
# made for the tests) or else in a fresh one. Exit code: that of
# sync_lead measure (0 goal met, 1 missed, 2 not measured), or 2 when the
# program failed.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
own_session "$0" "$@"

busy=0
server_buffer=""
sdl_driver=""
goal=(--show-goal)
while [ $# -gt 0 ]; do
    case "$1" in
        --busy) busy=1; shift ;;
        --server-buffer) server_buffer=${2:?--server-buffer wants milliseconds}; shift 2 ;;
        --sdl-driver) sdl_driver=${2:?--sdl-driver wants a driver}; shift 2 ;;
        --method-goal) goal=(--method-goal); shift ;;
        --wine-goal) goal=(--wine-goal); shift ;;
        *) break ;;
    esac
done
mode=${1:-}
case "$mode" in
    show) [ $# -ge 5 ] || { echo "usage: see the top of $0"; exit 2; }
          program=$(readlink -f "$2"); sync_lead=$(readlink -f "$3")
          xmrender=$(readlink -f "$4"); song=$(readlink -f "$5"); work=${6:-$(mktemp -d)} ;;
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
start_private_servers "$work" || exit 2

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
else
    run=("$program" "$work" "$region_x" "$region_y" "$region_width" "$region_height")
fi

# Stamps in microseconds of the wall clock, as each grab and each sound
# packet was taken; every grab is kept.
ffmpeg -hide_banner -loglevel error -nostdin \
    -thread_queue_size 4096 -f x11grab -framerate 240 -draw_mouse 0 \
    -video_size "${region_width}x$region_height" -i "$DISPLAY+$region_x,$region_y" \
    -thread_queue_size 4096 -f pulse -sample_rate 44100 -channels 2 -i lumen_sink.monitor \
    -map 0:v -map 1:a -c:v rawvideo -pix_fmt gray -c:a pcm_s16le \
    -copyts -fps_mode passthrough -enc_time_base -1 -f nut "$work/recording.nut" \
    2>"$work/ffmpeg.log" &
recorder=$!
pids+=($recorder)
# The sound packets' stamps settle within the first second.
sleep 2
kill -0 "$recorder" 2>/dev/null || { echo "ffmpeg failed: $(cat "$work/ffmpeg.log")"; exit 2; }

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
    sleep "$show_seconds"
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early: $(cat "$work/program.log")"; exit 2; }
    # Without a window manager the key goes to the window under the pointer
    # or with the focus: the program's, the only one.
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
if [ "$mode" = show ] && ! grep -q '^lumen: audio driver ' "$work/program.log"; then
    echo "no sound statistics after Escape"
    exit 2
fi
exit "$measured"
