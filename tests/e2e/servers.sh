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
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$folder/display" >/dev/null 2>&1 &
    started_pid=$!
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    [ -s "$folder/display" ] || { echo "Xvfb did not start"; return 1; }
    export DISPLAY=":$(head -n1 "$folder/display")"
}

# stop_started: ends the program in `pid` at once and the servers whose
# process ids are in the array `pids` (waiting for each), and empties both.
stop_started() {
    [ -n "${pid-}" ] && kill -9 "$pid" 2>/dev/null
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
    done
    pid=""
    pids=()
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
# window named NAME (a regular expression); sets `window` to its id. A
# freshly started X server on a busy machine can refuse the very first
# client: a program that ended with exit code 1 before its window came is
# given one more start (with a note), and a second refusal fails. Returns 1,
# saying why, when there is no window; `pid` is then empty if the program
# has ended.
start_until_window() {
    local start=$1 name=$2 code
    window=""
    "$start"
    for attempt in 1 2; do
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            window=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -n1)
            [ -n "$window" ] && return 0
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && break
        wait "$pid"
        code=$?
        pid=""
        if [ "$attempt" -eq 2 ] || [ "$code" -ne 1 ]; then
            echo "ended early with exit code $code"
            return 1
        fi
        echo "note: the program could not open the display at its first start (exit code 1); starting it again"
        "$start"
    done
    echo "no window named $name"
    return 1
}

# start_window_manager FOLDER: openbox on $DISPLAY, waiting until it has
# taken the screen (it announces itself on the root window); its messages go
# to FOLDER/openbox.log.
# On a loaded machine openbox has been seen to give up at once on a server
# that had just answered another client ("Failed to open the display"); it is
# given three tries.
start_window_manager() {
    local attempt
    for attempt in 1 2 3; do
        openbox >"$1/openbox.log" 2>&1 &
        started_pid=$!
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            kill -0 "$started_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$started_pid" 2>/dev/null && wait "$started_pid" 2>/dev/null
        echo "openbox did not start (try $attempt): $(cat "$1/openbox.log")"
        sleep 0.5
    done
    return 1
}

# start_null_sink FOLDER: a private PulseAudio server whose default device is
# the null sink "lumen_sink" at 44100 Hz, listening on
# $XDG_RUNTIME_DIR/pulse.sock (the caller sets XDG_RUNTIME_DIR and
# PULSE_SERVER); its log goes to FOLDER/pulse.log. Without rewinds the sink
# keeps real time. Sound comes over the socket, not shared memory: with
# shared memory this PulseAudio build can abort on a block a client (parec or
# Wine) has released ("memblock_replace_import" assertion).
start_null_sink() {
    local folder=$1
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=false \
        --disallow-module-loading --disable-shm=yes --log-target=stderr \
        --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
        --load="module-null-sink sink_name=lumen_sink norewinds=1 rate=44100 channels=2" \
        >"$folder/pulse.log" 2>&1 &
    started_pid=$!
    for _ in $(seq 50); do
        [ -S "$XDG_RUNTIME_DIR/pulse.sock" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pulse.sock" ] || { echo "PulseAudio did not start"; cat "$folder/pulse.log"; return 1; }
}

# start_busy_loops: one shell loop per core of this 2-core kind of machine,
# added to the caller's array `busy_pids`.
start_busy_loops() {
    for _ in 1 2; do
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

# start_private_servers FOLDER: a private home in FOLDER (use_private_home,
# made afresh), its null sink and an X server, both added to the caller's
# array `pids` for stop_started.
start_private_servers() {
    rm -rf "$1/home" "$1/runtime"
    use_private_home "$1"
    start_null_sink "$1" || return 1
    pids+=($started_pid)
    start_xvfb "$1" || return 1
    pids+=($started_pid)
}

# stop_started: ends every process in the caller's array `pids` and waits
# for them, then Wine's server where a prefix is in use.
stop_started() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    # Waited for too: a program started meanwhile would meet the dying server.
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; fi
    return 0
}
