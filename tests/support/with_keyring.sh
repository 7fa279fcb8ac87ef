#!/usr/bin/env bash
# Runs a command against a fresh, unlocked gnome-keyring in a private D-Bus session:
#   dbus-run-session -- bash tests/support/with_keyring.sh COMMAND...
# Its keyring lives in a temporary home, so the user's own keyring is never touched.
set -euo pipefail
home=$(mktemp -d)
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'vt-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_PID VT_SECRET_SERVICE_TEST=1
"$@"
