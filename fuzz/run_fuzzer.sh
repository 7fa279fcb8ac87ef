#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seed folder. New inputs and any
# finding go to a temporary folder, so the repository is never written to; a finding
# is printed and fails the run.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
work=$(mktemp -d)
# Symbolized stacks in reports.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)}
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds"; then
  for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$finding" ] || continue
    echo "finding: $(basename "$finding") (base64 below; keep it under fuzz/crashes/)"
    base64 "$finding"
  done
  exit 1
fi
