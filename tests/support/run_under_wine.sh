#!/usr/bin/env bash
# Runs a Windows program under Wine in a private, throw-away prefix, with no display,
# and exits with its exit code. Usage: run_under_wine.sh program.exe [args...]
set -euo pipefail

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

prefix=$(mktemp -d)
export WINEPREFIX=$prefix/prefix
export WINEDEBUG=-all
# No Mono or Gecko install dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

status=0
"$wine" "$@" || status=$?
exit "$status"
