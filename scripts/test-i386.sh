#!/usr/bin/env bash
# Builds the library, the tool and the tests for 32-bit x86 Linux in
# build-i386 and runs every test there. The 32-bit FFmpeg comes from a private
# folder of unpacked i386 packages (scripts/i386-root.sh); the machine's own
# packages are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

root=$(scripts/i386-root.sh libavformat-dev libavcodec-dev libavutil-dev libswscale-dev)
# A build made against another folder starts afresh: its run paths and
# FFmpeg paths were fixed when it was first configured.
if [ -f build-i386/CMakeCache.txt ] &&
    ! grep -qxF "FFM_I386_ROOT:PATH=$root" build-i386/CMakeCache.txt; then
    rm -rf build-i386
fi
scripts/build.sh build-i386 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i386-linux.cmake" \
    -DFFM_I386_ROOT="$root" -DFFM_BUILD_BENCH=OFF
(cd build-i386 && ctest --output-on-failure -j "$(nproc)")
