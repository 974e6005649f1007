#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages/<set>.txt for every
# set named on the command line (default: core). As root it installs what is
# missing without asking; as another user it prints the command to run.
set -eu
cd "$(dirname "$0")/.."
sets=${*:-core}
wanted=()
for set in $sets; do
  list="tools/packages/$set.txt"
  [ -f "$list" ] || { echo "setup: no package list $list" >&2; exit 2; }
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    wanted+=("$pkg")
  done <"$list"
done
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these Debian packages are missing; install them as root with:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
