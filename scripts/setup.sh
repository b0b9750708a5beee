#!/usr/bin/env bash
# Installs the Debian packages lumen needs that are missing. As root it runs
# apt-get; otherwise it prints the line to run and fails.
#   scripts/setup.sh show   what building and running the show and its tools
#                           needs (scripts/packages.txt's first group): ./run.sh
#   scripts/setup.sh all    that and what the tests, the benchmarks and the
#                           other editions need (the whole of
#                           scripts/packages.txt): ./test.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wanted=${1:-}
case "$wanted" in
  show | all) ;;
  *) echo "usage: scripts/setup.sh show|all" >&2; exit 2 ;;
esac

missing=()
while read -r pkg; do
  # The show's group ends at the list's first empty line.
  if [ -z "$pkg" ] && [ "$wanted" = show ]; then
    break
  fi
  pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
  [ -n "$pkg" ] || continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done <"$here/packages.txt"

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "lumen needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
