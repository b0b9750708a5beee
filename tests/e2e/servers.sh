# Sourced by the end-to-end tests and the show's measurement scripts: the
# private servers a run of the real program needs, and the busy loops of a
# run under load. Each start sets `started_pid` to the process it started;
# the caller stops it.

# own_session SCRIPT [ARGUMENTS]: runs the calling script again in a session
# of its own (the caller passes "$0" "$@"), so that the scheduler's
# per-session fairness sets the program, its servers and any busy loops
# against each other as on a machine where nothing else runs; the session is
# favoured over other work on this machine (builds, other tests) where the
# rights allow. Returns in the new session.
own_session() {
    if [ -z "${LUMEN_OWN_SESSION:-}" ]; then
        LUMEN_OWN_SESSION=1 exec setsid --wait "$@"
    fi
    echo -10 >/proc/self/autogroup 2>/dev/null || true
}

# require_tools TOOL...: says which is missing, if any, and fails.
require_tools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "$tool is missing"; return 1; }
    done
}

# start_xvfb FOLDER [WIDTHxHEIGHT] [Xvfb options]: an X server with a 24-bit
# screen of that size (by default exactly the show's, 640x480), which picks a
# free display number itself and writes it to fd 3 once it accepts clients.
# Exports DISPLAY.
start_xvfb() {
    local folder=$1
    local size=640x480
    shift
    # A folder used before holds the number of the server that ran then.
    rm -f "$folder/display"
    if [[ "${1-}" =~ ^[0-9]+x[0-9]+$ ]]; then
        size=$1
        shift
    fi
    # Without -noreset the server starts afresh whenever its last client
    # leaves (a test's xdotool or xprop between two starts of the program),
    # and a client that comes meanwhile is refused.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$folder/display" >/dev/null 2>&1 &
    started_pid=$!
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    [ -s "$folder/display" ] || { echo "Xvfb did not start"; return 1; }
    export DISPLAY=":$(head -n1 "$folder/display")"
}

# stop_started: ends the program in `pid` (if set) at once and every
# process in the caller's array `pids` (servers, recorders, busy loops),
# waits for them, stops Wine's server where a prefix is in use, and empties
# `pid` and `pids`, so that it can be called again. The one way the scripts
# stop what they started.
stop_started() {
    local started
    [ -n "${pid-}" ] && kill -9 "$pid" 2>/dev/null
    for started in "${pids[@]}"; do kill "$started" 2>/dev/null; done
    for started in "${pids[@]}"; do wait "$started" 2>/dev/null; done
    # Waited for too: a program started meanwhile would meet the dying server.
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; fi
    pid=""
    pids=()
    return 0
}

# wait_for_exit PID: gives the process, a child of this shell, 5 s to end.
# Returns 1 while it is still running; otherwise sets `exit_code` to its
# exit code.
wait_for_exit() {
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && return 1
    wait "$1"
    exit_code=$?
}

# start_until_window START NAME: calls START, a function that starts the
# program in the background and sets `pid`, and waits up to 10 s for a
# window named NAME (a regular expression); sets `window` to its id. Returns
# 1, saying why, when there is no window; `pid` is then empty if the program
# has ended.
start_until_window() {
    local start=$1 name=$2 code
    window=""
    "$start"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        window=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -n1)
        [ -n "$window" ] && return 0
        sleep 0.1
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        code=$?
        pid=""
        echo "ended early with exit code $code"
        return 1
    fi
    echo "no window named $name"
    return 1
}

# start_window_manager FOLDER: openbox on $DISPLAY, waiting until it has
# taken the screen (it announces itself on the root window); its messages go
# to FOLDER/openbox.log.
start_window_manager() {
    openbox >"$1/openbox.log" 2>&1 &
    started_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$started_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$started_pid" 2>/dev/null && wait "$started_pid" 2>/dev/null
    echo "openbox did not start: $(cat "$1/openbox.log")"
    return 1
}

# start_null_sink FOLDER [--slow-sink MS]: a private PulseAudio server whose
# default device is the null sink "lumen_sink" at 44100 Hz, listening on
# $XDG_RUNTIME_DIR/pulse.sock (the caller sets XDG_RUNTIME_DIR and
# PULSE_SERVER); its log goes to FOLDER/pulse.log. Without rewinds the sink
# keeps real time. Sound comes over the socket, not shared memory: with
# shared memory this PulseAudio build can abort on a block a client (parec or
# Wine) has released ("memblock_replace_import" assertion). With --slow-sink,
# a second sink "slow_sink" passes its sound on into lumen_sink with MS
# milliseconds of its own latency (a tunnel back into the same server), as a
# wireless headset would hold it.
start_null_sink() {
    local folder=$1 slow=""
    [ "${2-}" = --slow-sink ] && slow=${3:?--slow-sink wants milliseconds}
    local loading=--disallow-module-loading
    [ -n "$slow" ] && loading=""
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=false \
        $loading --disable-shm=yes --log-target=stderr \
        --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
        --load="module-null-sink sink_name=lumen_sink norewinds=1 rate=44100 channels=2" \
        >"$folder/pulse.log" 2>&1 &
    started_pid=$!
    for _ in $(seq 50); do
        [ -S "$XDG_RUNTIME_DIR/pulse.sock" ] && pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$folder/pulse.log"; return 1; }
    [ -n "$slow" ] || return 0
    pactl load-module module-tunnel-sink server="unix:$XDG_RUNTIME_DIR/pulse.sock" sink=lumen_sink \
        sink_name=slow_sink latency_msec="$slow" >/dev/null || { echo "no slow sink"; return 1; }
}

# wait_for_playing_stream: waits up to 30 s until the sound server plays a
# stream of the program's (named "lumen"); fails when none comes.
wait_for_playing_stream() {
    for _ in $(seq 300); do
        pactl list sink-inputs 2>/dev/null |
            awk '/^Sink Input #/ { corked = "" } /Corked: no/ { corked = 1 } /application.name = "lumen"/ && corked { found = 1 } END { exit !found }' &&
            return 0
        sleep 0.1
    done
    echo "the program's stream never played"
    return 1
}

# start_busy_loops [N]: N shell busy loops (by default 2, one per core of
# this 2-core kind of machine) at the caller's priority, added to the
# caller's array `busy_pids`.
start_busy_loops() {
    local count=${1:-2}
    for _ in $(seq "$count"); do
        bash -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}

# use_private_home FOLDER: a home and a runtime folder of the run's own in
# FOLDER, so that nothing of the user's (sound server, Wine prefix, settings)
# is touched, and the address of the sound server start_null_sink starts.
use_private_home() {
    export HOME=$1/home XDG_RUNTIME_DIR=$1/runtime
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse.sock
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# use_wine_prefix FOLDER: Wine's prefix in FOLDER/prefix, quiet, and without
# the .NET and HTML engines it would offer to install.
use_wine_prefix() {
    export WINEPREFIX=$1/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# make_wine_prefix FOLDER: use_wine_prefix with a prefix made afresh, its
# first-run set-up over before the program starts (it logs to
# FOLDER/wineboot.log).
make_wine_prefix() {
    use_wine_prefix "$1"
    rm -rf "$WINEPREFIX"
    wineboot -i >"$1/wineboot.log" 2>&1
    wineserver -w
}

# start_private_servers FOLDER [--slow-sink MS]: a private home in FOLDER
# (use_private_home, made afresh), its null sink (start_null_sink, with the
# options given) and an X server, both added to the caller's array `pids` for
# stop_started. FOLDER must be a folder that exists: its home and runtime
# folders are removed first.
start_private_servers() {
    [ -n "${1:-}" ] && [ -d "$1" ] || { echo "start_private_servers: no folder \"${1:-}\""; return 1; }
    rm -rf "${1:?}/home" "${1:?}/runtime"
    use_private_home "$1"
    start_null_sink "$@" || return 1
    pids+=($started_pid)
    start_xvfb "$1" || return 1
    pids+=($started_pid)
}
