#!/usr/bin/env bash
# Sets up this machine, builds everything with the sanitizers on and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug -j "$(nproc)"
