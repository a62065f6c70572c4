#!/usr/bin/env bash
# Installs the Debian packages of the named groups (build, run, test, bench, package) that are missing.
# Does nothing when all are there. Never lets an install start a daemon: samba's nmbd would
# broadcast on the LAN, cupsd and avahi would browse it; the tests start what they need on loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build run)

wanted=()
while read -r group pkg; do
  case "$group" in ''|'#'*) continue ;; esac
  for g in "${groups[@]}"; do
    [ "$g" = "$group" ] && wanted+=("$pkg")
  done
done <"$here/packages.txt"

find_missing() {
  missing=()
  for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
  done
}
find_missing
[ ${#missing[@]} -gt 0 ] || exit 0

# Two of these at once (two test runs on a new machine) take turns: the second would find dpkg
# locked, and the first, ending, would take away the no-daemon policy under the second's install.
# The second then installs only what the first left out.
exec 9>"${TMPDIR:-/tmp}/velmora-install-deps.lock"
flock 9
find_missing
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"

policy=/usr/sbin/policy-rc.d
made_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  made_policy=1
fi
cleanup() { [ -z "$made_policy" ] || "${sudo[@]}" rm -f "$policy"; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
# Another program's apt (an unattended upgrade) is waited for, not taken for a failure.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
  "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi
