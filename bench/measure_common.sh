# Sourced by the whole-show measurements (show_frames.sh, show_frames_wine.sh):
# the servers of tests/e2e/servers.sh, the tools a measurement needs, its
# output folder, and the processes it starts, stopped when it ends.

source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/servers.sh"

# require_tools TOOL...: ends the script with a message when one is missing.
require_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
    done
}

# use_out_folder DIR: sets `out` to DIR, made where it is missing, or to a new
# temporary folder when DIR is empty; as a full path.
use_out_folder() {
    if [ -z "$1" ]; then
        out=$(mktemp -d)
    else
        out=$1
        mkdir -p "$out"
    fi
    out=$(readlink -f "$out")
}

# The processes a measurement started (servers, busy loops), which
# stop_started (servers.sh) stops when the script ends.
pids=()

# start_load BUSY: with BUSY 1, the two busy loops, counted among the started
# processes.
start_load() {
    [ "$1" -eq 1 ] || return 0
    busy_pids=()
    start_busy_loops
    pids+=("${busy_pids[@]}")
}

# describe_machine [MORE]: the machine's cores, its load before measuring,
# the busy loops when `busy` is 1, and MORE.
describe_machine() {
    echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before measuring$([ "$busy" -eq 1 ] && echo ', two busy loops running')${1:-}"
}
