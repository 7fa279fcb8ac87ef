#!/usr/bin/env bash
# Sets up this machine, builds the application for running and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
exec ./build/release/src/vellumtide "$@"
