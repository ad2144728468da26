#!/usr/bin/env bash
# Builds the 32-bit Windows package: ffmpeg.dll, ZTRASTER.dll, ffm.exe and the
# public headers (include/ffm) in one folder, and prints that folder as the
# only line on standard output. Installs what is missing and builds FFmpeg for
# Windows on the first run (scripts/ffmpeg-mingw.sh).
#   scripts/build-windows.sh [BUILD_DIR] [cmake args...]    (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
shift || true

scripts/install-deps.sh >&2
prefix=$(scripts/ffmpeg-mingw.sh)

# CMake keeps the compilers it first found: a build made with other ones
# (another thread model) starts afresh.
if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*-g++-win32$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
fi

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFFM_FFMPEG_PREFIX="$prefix" "$@" >&2
cmake --build "$dir" -j "${FFM_JOBS:-$(nproc)}" >&2

# What the host sees: the export table names the library and holds exactly the
# published functions; nothing but system libraries is imported (the library
# loads the host's raster library itself, by its full path); the headers state
# the Windows version that the library's imports need, Vista.
objdump=i686-w64-mingw32-objdump
check() {
    cmake -DOBJDUMP="$objdump" -DWINDOWS=6.0 "$@" -P tests/interface/check_pe_exports.cmake >&2
}
bin=$dir/bin
check -DDLL="$bin/ffmpeg.dll" -DNAME=ffmpeg.dll -DLIST=api/exports.list -DWINDOWS_NEEDED=ON
check -DDLL="$bin/ZTRASTER.dll" -DNAME=ZTRASTER.dll
check -DDLL="$bin/ffm.exe"  # its own FFmpeg, the only one in its process: no ffmpeg.dll

package=$dir/package
rm -rf "$package"
mkdir -p "$package/include/ffm"
for f in ffmpeg.dll ZTRASTER.dll ffm.exe; do
    i686-w64-mingw32-strip --strip-debug -o "$package/$f" "$bin/$f"
done
cp include/ffm/*.h "$package/include/ffm/"
(cd "$package" && pwd)
