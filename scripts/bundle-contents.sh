# Sourced by the bundle tests (test-linux-bundle.sh, test-windows.sh).

# check_bundle_contents BUNDLE FOLDER FILE...: ends the script when the folder
# the bundle unpacked into holds other files than FILE..., in that order;
# otherwise names them.
check_bundle_contents() {
    local bundle=$1 folder=$2
    shift 2
    local contents expected="$*"
    contents=$(cd "$folder" && ls | tr '\n' ' ')
    if [ "$contents" != "$expected " ]; then
        echo "$bundle holds $contents" >&2
        exit 1
    fi
    echo "$bundle: $contents"
}
