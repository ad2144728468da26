#!/usr/bin/env bash
# Builds the fuzz targets with clang and makes their seed clips; only the
# library's own sources and the targets are compiled:
#   scripts/fuzz-build.sh [DIR] [cmake args...]      (DIR: build-fuzz)
# The targets land in DIR/fuzz/, the seeds in DIR/seeds/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
shift || true
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DFFM_BUILD_FUZZ=ON -DFFM_BUILD_TESTS=OFF -DFFM_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" --target ffm_fuzz -j "$jobs"
fuzz/make-seeds.sh "$dir/seeds"
