#!/bin/bash
# Times xmrender against two established XM players from Debian, xmp and
# openmpt123, used only as speed and memory references, on the outside test
# songs. All three render one pass at 44100 Hz, 16-bit stereo, linear
# interpolation, to a WAV file. For each song it reports the whole-process
# time (wall clock, and CPU time, user plus system, which other work on the
# machine disturbs less) and the peak resident memory of each, and xmrender's
# ratios: its time to the faster peer's and its memory to the leaner peer's,
# all measured in this one run. A benchmark: it reports, it never fails on a
# figure. Installs the two players when they are missing.
#
# Goals: time at most 0.33 x the faster peer's on every song of 8 channels or
# more; memory no more than the leaner peer's on every song.
#
# With --sound it compares what the players make instead of timing them: each
# renders each song once, and for every pair of players it prints the two
# lengths in frames and how far the samples agree (bench/player/
# compare_renders.cpp says how): the peers' agreement with each other is the
# yardstick for ours.
#
# Usage: bench/compare_players.sh [--runs N] [--songs DIR] [--sound] <path to xmrender>
#   --runs N     runs of each player per song; the fastest counts (default 3)
#   --songs DIR  folder of XM songs (default: the outside test songs)
#   --sound      compare the renders' sound, not the players' cost
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=3
songs="$root/../shared/testdata/xm"
sound=false
while [ $# -gt 1 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --songs) songs=$2; shift ;;
        --sound) sound=true ;;
        *) echo "unknown option $1"; exit 2 ;;
    esac
    shift
done
[ $# -eq 1 ] || { echo "usage: $0 [--runs N] [--songs DIR] [--sound] <path to xmrender>"; exit 2; }
xmrender=$(readlink -f "$1")
[ -x "$xmrender" ] || { echo "no xmrender at $1"; exit 2; }
[ -d "$songs" ] || { echo "no songs at $songs"; exit 2; }

missing=()
command -v xmp >/dev/null || missing+=(xmp)
command -v openmpt123 >/dev/null || missing+=(openmpt123)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; } ||
        { echo "cannot install ${missing[*]}"; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
meter="$work/process_meter"
c++ -std=c++20 -O2 -o "$meter" "$root/bench/process/process_meter.cpp" || { echo "cannot build the process meter"; exit 1; }

# The command lines of the three players, set in `command`. openmpt123
# writes IN.xm.wav beside its input, so every player reads a copy in the work
# folder.
commandOf() {  # player song.xm
    case "$1" in
        xmrender) command=("$xmrender" "$2" "$2.out.wav") ;;
        xmp) command=(xmp --norc --nocmd -q -f 44100 -b 16 -i linear -P 100 -F -o "$2.out.wav" "$2") ;;
        openmpt123) command=(openmpt123 -q --render --samplerate 44100 --channels 2 --no-float --filter 2 --stereo 100
            --ramping 0 --dither 0 --ctl play.at_end=stop --repeat 0 --output-type wav --force "$2") ;;
    esac
}

# Prints "wall cpu rss": seconds, seconds, kilobytes, from the process meter,
# which times the player alone: no shell or timing tool is counted with it.
measure() {  # player song.xm
    commandOf "$1" "$2"
    "$meter" "${command[@]}"
    rm -f "$2.out.wav" "$2.wav"
}

channels() {  # song.xm: the number of channels, a little-endian 16-bit value at byte 68
    od -An -tu2 -j68 -N2 "$1" | tr -d ' '
}

# Renders the song with the player into song.xm.PLAYER.wav.
render() {  # player song.xm
    commandOf "$1" "$2"
    "${command[@]}" >/dev/null 2>&1
    if [ "$1" = openmpt123 ]; then mv "$2.wav" "$2.$1.wav"; else mv "$2.out.wav" "$2.$1.wav"; fi
}

# The sound of each song by the three players, compared pair by pair.
compareSound() {
    local compare="$work/compare_renders"
    c++ -std=c++20 -O2 -o "$compare" "$root/bench/player/compare_renders.cpp" ||
        { echo "cannot build the render comparison"; exit 1; }
    printf "%-36s %-20s | %8s %8s | %6s %6s | %11s | %8s | %8s\n" song pair "frames a" "frames b" "dBFS a" "dBFS b" \
        correlation residual envelope
    for path in "$songs"/*.xm; do
        local name song
        name=$(basename "$path" .xm)
        cp "$path" "$work/$name.xm"
        song="$work/$name.xm"
        if ! "$xmrender" "$song" >/dev/null 2>&1; then
            printf "%-36s refused by xmrender's loader, not compared\n" "$name"
            continue
        fi
        for player in "${players[@]}"; do render "$player" "$song"; done
        for pair in "xmrender xmp" "xmrender openmpt123" "xmp openmpt123"; do
            read -r a b <<<"$pair"
            read -r framesA framesB levelA levelB correlation residual envelope < <("$compare" "$song.$a.wav" "$song.$b.wav")
            printf "%-36s %-20s | %8s %8s | %6s %6s | %11s | %8s | %8s\n" "$name" "$a/$b" "$framesA" "$framesB" \
                "$levelA" "$levelB" "$correlation" "$residual" "$envelope"
        done
        rm -f "$song" "$song".*.wav
    done
    echo
    echo "Per pair: lengths in frames, RMS levels, the samples' correlation, what differs after the best gain (dB"
    echo "below the first), and the correlation of the 50 ms level curves."
}

players=(xmrender xmp openmpt123)
if $sound; then
    compareSound
    exit 0
fi
printf "%-40s | %-24s | %-24s | %-21s | %-13s | %s\n" "" "wall clock, s" "CPU, s" "peak memory, MB" "time ratio" \
    "memory"
printf "%-36s %3s | %6s %8s %8s | %6s %8s %8s | %5s %7s %7s | %6s %6s | %6s\n" song ch ours xmp openmpt ours xmp \
    openmpt ours xmp openmpt wall CPU ratio
for path in "$songs"/*.xm; do
    name=$(basename "$path" .xm)
    cp "$path" "$work/$name.xm"
    song="$work/$name.xm"
    if ! "$xmrender" "$song" >/dev/null 2>&1; then
        printf "%-36s %3s | refused by xmrender's loader, not compared\n" "$name" "$(channels "$song")"
        continue
    fi
    declare -A wall=() cpu=() rss=()
    for ((run = 0; run < runs; ++run)); do
        # Taking turns, so that a busy moment of the machine spreads over all three.
        for player in "${players[@]}"; do
            read -r w c m < <(measure "$player" "$song")
            if [ -z "${wall[$player]:-}" ] || awk -v a="$w" -v b="${wall[$player]}" 'BEGIN { exit !(a < b) }'; then
                wall[$player]=$w
            fi
            if [ -z "${cpu[$player]:-}" ] || awk -v a="$c" -v b="${cpu[$player]}" 'BEGIN { exit !(a < b) }'; then
                cpu[$player]=$c
            fi
            [ "${rss[$player]:-0}" -ge "$m" ] || rss[$player]=$m
        done
    done
    awk -v name="$name" -v ch="$(channels "$song")" \
        -v w0="${wall[xmrender]}" -v w1="${wall[xmp]}" -v w2="${wall[openmpt123]}" \
        -v c0="${cpu[xmrender]}" -v c1="${cpu[xmp]}" -v c2="${cpu[openmpt123]}" \
        -v m0="${rss[xmrender]}" -v m1="${rss[xmp]}" -v m2="${rss[openmpt123]}" 'BEGIN {
        wallPeer = w1 < w2 ? w1 : w2; cpuPeer = c1 < c2 ? c1 : c2; memoryPeer = m1 < m2 ? m1 : m2
        cpuRatio = cpuPeer > 0 ? sprintf("%6.2f", c0 / cpuPeer) : "     -"
        printf "%-36s %3d | %6.3f %8.3f %8.3f | %6.3f %8.3f %8.3f | %5.1f %7.1f %7.1f | %6.2f %s | %6.2f\n",
            name, ch, w0, w1, w2, c0, c1, c2, m0 / 1024, m1 / 1024, m2 / 1024, w0 / wallPeer, cpuRatio, m0 / memoryPeer
    }'
    rm -f "$song"
    unset wall cpu rss
done
echo
echo "Ratios: xmrender's to the faster peer's time, and to the leaner peer's peak memory (fastest of $runs runs)."
echo "Goals: time ratio at most 0.33 on songs of 8 channels or more; memory ratio at most 1 on every song."
