#!/usr/bin/env bash
# scripts/ffmpeg-native.sh [SUITE]
#
# Builds Debian's FFmpeg source of one suite (scripts/ffmpeg-source.sh SUITE:
# bookworm, trixie or sid) for this machine (x86_64 Linux) and prints the
# install prefix as the only line on standard output: shared libraries
# (lib/), headers (include/), pkg-config files (lib/pkgconfig/) and the
# ffmpeg and ffprobe programs (bin/), the test suite's maker and oracle for
# that generation. The libraries and programs carry their folder as run path,
# so they load each other and not the machine's own FFmpeg.
#
# Besides FFmpeg's own codecs, formats and filters it enables exactly the
# outside libraries the tests make their clips with (Debian's -dev packages,
# scripts/install-deps.sh): x264, x265, libvpx, Theora, Vorbis, LAME, Opus
# and zlib (PNG). No documentation, hardware acceleration or static libraries;
# of the devices only the lavfi input (the tests' clips come from filters).
# It is built once per version and set of flags into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-native/VERSION-KEY/
# where KEY stands for the flags, the compiler and the outside libraries'
# versions, and reused afterwards. FFM_JOBS sets the number of parallel jobs
# (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

log() { echo "ffmpeg-native: $*" >&2; }

suite=${1:-${FFM_FFMPEG_SUITE:-bookworm}}
for tool in gcc make nasm pkg-config; do
    command -v "$tool" >/dev/null || { log "missing $tool (scripts/install-deps.sh)"; exit 1; }
done

src=$(scripts/ffmpeg-source.sh "$suite")
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

# The outside libraries, as configure flag and Debian package.
libs=(
    libx264:libx264-dev libx265:libx265-dev libvpx:libvpx-dev
    libtheora:libtheora-dev libvorbis:libvorbis-dev libmp3lame:libmp3lame-dev
    libopus:libopus-dev zlib:zlib1g-dev
)
flags=(
    --enable-shared --disable-static --enable-rpath
    --disable-doc --disable-debug
    # Symbols kept, so that a sanitizer's report names FFmpeg's functions
    # (and its suppressions can).
    --disable-stripping
    # Of the devices only lavfi, the input the tests make their clips from.
    --disable-indevs --disable-outdevs --enable-indev=lavfi
    # Nothing found by itself on the machine (hardware acceleration, X11, ...):
    # exactly the libraries below.
    --disable-autodetect --enable-pthreads
    --enable-gpl  # x264 and x265
)
# libpostproc (a GPL part up to 7.1, gone from 8.0 on) is linked by nothing here.
if grep -q -- '--disable-postproc' "$src/configure"; then
    flags+=(--disable-postproc)
fi
packages=()
for l in "${libs[@]}"; do
    flags+=("--enable-${l%%:*}")
    packages+=("${l#*:}")
done

key=$(
    {
        printf '%s\n' "$version" "${flags[@]}"
        gcc --version | head -n 1
        nasm -v
        dpkg-query -W -f='${Package} ${Version}\n' "${packages[@]}"
    } | sha256sum | cut -c1-12
)
. scripts/ffmpeg-cached-build.sh
ffmpeg_cached_build ffmpeg-native "$key" "($suite)"
