#!/bin/bash
# Reads the table CMake writes (one subsystem a line: its name, the
# subsystems it may use in brackets, its object files) and fails, naming the
# symbol and both ends, when a subsystem's objects use a symbol that another
# subsystem defines and that is not below it. The edge functions are declared
# in one layer each and called only from it (or from the core's headers).
set -u
table=$1
declare -A below definer
subsystems=()
while read -r name deps objects; do
    deps=${deps#[}; deps=${deps%]}
    below[$name]=${deps//;/ }
    subsystems+=("$name")
    for symbol in $(nm --defined-only --extern-only --format=posix $objects | awk 'NF >= 2 && $2 !~ /^[Uw]$/ { print $1 }'); do
        definer[$symbol]=$name
    done
done <"$table"

# Everything a subsystem may reach: itself and, transitively, what it uses.
reach() {
    local todo=("$1") seen=" " next
    while [ ${#todo[@]} -gt 0 ]; do
        next=${todo[0]}; todo=("${todo[@]:1}")
        case "$seen" in *" $next "*) continue ;; esac
        seen="$seen$next "
        for dep in ${below[$next]}; do todo+=("$dep"); done
    done
    echo "$seen"
}

# The edge's functions, by the header that declares them, and the one
# subsystem that calls them.
edge_owner() {
    case "$1" in
        _Z*displayPlatform*) echo lumen_display ;;
        _Z*waveOutput*|_Z*mixThread*) echo lumen_audio ;;
        *) echo "" ;;
    esac
}

failures=0
while read -r name deps objects; do
    allowed=$(reach "$name")
    for symbol in $(nm --undefined-only --format=posix $objects | awk '{ print $1 }' | sort -u); do
        owner=${definer[$symbol]:-$(edge_owner "$symbol")}
        [ -n "$owner" ] || continue
        case "$allowed" in *" $owner "*) continue ;; esac
        echo "$name uses $(echo "$symbol" | c++filt) of $owner, which is not below it"
        failures=$((failures + 1))
    done
done <"$table"
if [ "$failures" -gt 0 ]; then
    echo "$failures uses against the layers"
    exit 1
fi
echo "${#subsystems[@]} subsystems, every use downwards: ${subsystems[*]}"
