#!/usr/bin/env bash
# Sets up this machine, builds the application for running and starts it.
#
#   bash scripts/start.sh                     the application as it is
#   bash scripts/start.sh --simulated-phone   the same against a simulated iPhone and a
#                                             stand-in account (scripts/simulated_phone.py)
set -euo pipefail
cd "$(dirname "$0")/.."

simulated=false
if [ "${1:-}" = --simulated-phone ]; then
  simulated=true
  shift
fi

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
if $simulated; then
  exec python3 scripts/simulated_phone.py "$PWD/build/release/src/vellumtide" "$@"
fi
exec ./build/release/src/vellumtide "$@"
