# Sourced by the fuzz scripts (test-fuzz-xm.sh, test-fuzz-3ds.sh) from the
# repository's top folder: the build with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and a timed run that fails on any finding.
# LUMEN_FUZZ_BUILD names the build folder (build-fuzz), LUMEN_FUZZ_SECONDS
# the time of a run (60 s).
build=${LUMEN_FUZZ_BUILD:-build-fuzz}
seconds=${LUMEN_FUZZ_SECONDS:-60}

# fuzz_build TARGET: builds the fuzz target in the fuzz build folder.
fuzz_build() {
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLUMEN_SANITIZE=address,undefined,fuzzer-no-link -DLUMEN_FUZZ=ON \
        -DLUMEN_PLATFORM_SDL=OFF -DLUMEN_BENCH=OFF -DLUMEN_TOOLS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "$1"
}

# fuzz_run KIND PROGRAM FOLDER...: runs the fuzz target PROGRAM of the KIND
# loader (XM, 3DS) for the set time on the inputs in the folders, the first
# of which takes in what it finds. A crash, a sanitizer report or a leak ends
# the script with the log's end; libFuzzer's own log goes to
# fuzz_<kind>.log in the build folder.
fuzz_run() {
    local kind=$1 program=$2
    shift 2
    local log
    log="$build/fuzz_$(echo "$kind" | tr '[:upper:]' '[:lower:]').log"
    echo "fuzzing the $kind loader for ${seconds}s"
    if ! "$program" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/" "$@" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "the $kind fuzz target found a fault; its input is in $build/crash-* (full log: $log)"
        exit 1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log" || tail -n 5 "$log"
}
