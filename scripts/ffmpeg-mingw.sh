#!/usr/bin/env bash
# scripts/ffmpeg-mingw.sh [SUITE]
#
# Cross-builds Debian's FFmpeg source of one suite (scripts/ffmpeg-source.sh
# SUITE; FFM_FFMPEG_SUITE, else the generation the DLL ships, named in
# scripts/generations.sh) as static
# libraries for 32-bit Windows (i686-w64-mingw32) and prints the install
# prefix (include/, lib/, lib/pkgconfig/) as the only line on standard output.
#
# Every internal component of the libraries the DLL links (avformat, avcodec,
# swscale, avutil) is built, with the x86 assembly (nasm); programs,
# documentation, the device and filter libraries (a fifth of the build, never
# linked) and external libraries are left out, except zlib (Debian's
# libz-mingw-w64-dev, linked statically later), without which FFmpeg has no
# PNG. The result is built once into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-mingw/VERSION-KEY/
# where KEY stands for the configure flags and the tools, and reused
# afterwards. FFM_JOBS sets the number of parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

log() { echo "ffmpeg-mingw: $*" >&2; }

host=i686-w64-mingw32
cc=$host-gcc-win32
for tool in "$cc" "$host-ar" "$host-nm" "$host-ranlib" "$host-strip" nasm; do
    command -v "$tool" >/dev/null || { log "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
[ -f /usr/$host/lib/libz.a ] || { log "missing zlib for $host (scripts/install-deps.sh)"; exit 1; }

. scripts/generations.sh  # ffm_dll_suite: the generation the DLL ships
suite=${1:-${FFM_FFMPEG_SUITE:-$ffm_dll_suite}}
src=$(scripts/ffmpeg-source.sh "$suite")
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

flags=(
    --enable-cross-compile --arch=x86 --target-os=mingw32 --cross-prefix=$host-
    --cc="$cc" --cxx="$host-g++-win32" --x86asmexe=nasm --pkg-config=false
    --enable-static --disable-shared
    --disable-programs --disable-doc --disable-debug --disable-avdevice --disable-avfilter
    # No outside library but zlib, no hardware acceleration: only what FFmpeg
    # has itself, with the operating system's threads.
    --disable-autodetect --enable-w32threads --enable-zlib
)

key=$(
    {
        printf '%s\n' "$version" "${flags[@]}"
        "$cc" --version | head -n 1
        nasm -v
        dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev
    } | sha256sum | cut -c1-12
)
. scripts/ffmpeg-cached-build.sh
ffmpeg_cached_build ffmpeg-mingw "$key" "for $host"
