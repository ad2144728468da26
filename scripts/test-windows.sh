#!/usr/bin/env bash
# Builds the 32-bit Windows package with its tests (scripts/build-windows.sh,
# in build-windows) and runs them under Wine: the report program against
# ffmpeg.dll compared with the Linux build's against ffmpeg.so, and the
# portable GoogleTest suites built for Windows.
#   scripts/test-windows.sh [LINUX_BUILD_DIR]
# The Linux build (built first) and the ffmpeg tool the tests start are of the
# DLL's FFmpeg generation (scripts/generations.sh): build for the machine's
# own, else the generation's build folder (scripts/build-generation.sh) and
# its tools first on PATH, so that the reports compare the library on both
# systems and not two generations.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/generations.sh
if [ "$ffm_dll_suite" != bookworm ]; then
    generation=$(scripts/build-generation.sh "$ffm_dll_suite")
    export PATH=$(cat "$generation/.ffmpeg-prefix")/bin:$PATH
    linux=${1:-$generation}
else
    linux=${1:-build}
fi
linux=$(cd "$linux" 2>/dev/null && pwd || true)
if [ -z "$linux" ] || [ ! -f "$linux/CMakeCache.txt" ]; then
    scripts/build.sh build -DFFM_BUILD_TESTS=ON
    linux=$PWD/build
fi
# A build configured without its tests (the demo's) gets them now.
cmake -S . -B "$linux" -DFFM_BUILD_TESTS=ON >/dev/null
cmake --build "$linux" -j "$(nproc)" --target wine_twin_tests >/dev/null

scripts/build-windows.sh build-windows -DFFM_BUILD_TESTS=ON \
    -DFFM_LINUX_BUILD_DIR="$linux" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh" >/dev/null

# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh
# One Wine server for the whole run; it ends by itself 10 s after the last
# program. One that already serves the prefix (a run beside this one shares
# it) answers in its place, and the starter then ends with status 2.
"$WINESERVER" -p10 || [ $? -eq 2 ]
(cd build-windows && ctest --output-on-failure -j "$(nproc)")
