#!/usr/bin/env bash
# Runs the Windows test program under Wine, with no display, in a private prefix made
# once for the run and thrown away after it. Stand-ins take the places of the Windows
# programs the host software starts (sc.exe stays Wine's own), and the simulated phone
# listens on 127.0.0.1 as the usbmux service. Exits with the program's exit code.
# Usage: run_windows_tests.sh WINDOWS_BUILD_DIR SOURCE_DIR [test program arguments]
set -euo pipefail
build=$1
source=$2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko install dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  exec 3>&-  # the simulated phone ends when its standard input closes
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$wine" wineboot -i >/dev/null 2>&1
# Services that the first start set going settle before the tests ask the service manager.
"$wineserver" -w

windows=$WINEPREFIX/drive_c/windows
local_app_data=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n 1)
for program in "$windows/system32/WindowsPowerShell/v1.0/powershell.exe" \
               "$windows/explorer.exe" "$windows/system32/rundll32.exe" \
               "$windows/system32/msiexec.exe" \
               "$local_app_data/Microsoft/WindowsApps/winget.exe"; do
  install -D "$build/vt_windows_standin.exe" "$program"
done
# Wine runs its own build of a program it has one of unless told to load the file.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;explorer.exe,rundll32.exe,msiexec.exe=n"

export VT_PHONE_UDID=00008101000A1B2C3D4E001E
echo "{\"devices\": [{\"udid\": \"$VT_PHONE_UDID\", \"device_id\": 7}]}" > "$work/scenario.json"
mkfifo "$work/sim.in"
python3 "$source/tools/phone_sim/phone_sim.py" --scenario "$work/scenario.json" \
  < "$work/sim.in" > "$work/sim.out" 2>&1 &
exec 3> "$work/sim.in"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
USBMUXD_SOCKET_ADDRESS=$(python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["address"])' < "$work/sim.out")
export USBMUXD_SOCKET_ADDRESS

status=0
"$wine" "$build/vt_windows_test.exe" "${@:3}" || status=$?
exit "$status"
