#!/usr/bin/env bash
# Builds and runs the first-frame benchmarks one after the other, in one run:
# the grab against the minimal program, the probe against the same calls on
# FFmpeg, and the clip bin. ffmpegthumbnailer is installed for the clip bin
# when missing (scripts/install-bench-deps.sh). Figures only; no test.
#   scripts/bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/install-deps.sh
scripts/install-bench-deps.sh
scripts/build.sh "$dir" -DFFM_BUILD_BENCH=ON >/dev/null
"$dir/bin/bench_grab"
echo
"$dir/bin/bench_probe"
echo
"$dir/bin/bench_clipbin"
