#!/usr/bin/env bash
# Sets up this machine with the test tools, builds everything with the sanitizers on and
# warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tests
# Local builds keep warnings as warnings; here each one fails the build.
strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
# The fuzz targets are built with clang-19 and run for a bounded time as tests.
cmake --preset fuzz "${strict[@]}"
cmake --build --preset fuzz
# The Windows adapters are cross-compiled with mingw-w64; their tests run under Wine.
cmake --preset windows "${strict[@]}"
cmake --build --preset windows
cmake --preset debug "${strict[@]}" -DVT_FUZZ_BIN_DIR="$PWD/build/fuzz/fuzz" \
  -DVT_WINDOWS_BIN_DIR="$PWD/build/windows"
cmake --build --preset debug
ctest --preset debug -j "$(nproc)"
