#!/usr/bin/env bash
# scripts/build-generation.sh SUITE [cmake args...]
#
# Builds the library, the tool, the tests and the benchmarks against another
# FFmpeg generation, Debian's source of SUITE (trixie: 7.1, sid: the newest)
# built once into the cache by scripts/ffmpeg-native.sh, in a build folder of
# its own, build-ffmpeg-MAJOR.MINOR, whose path it prints as the only line on
# standard output. That FFmpeg's prefix is kept in DIR/.ffmpeg-prefix: its
# bin/ holds the ffmpeg and ffprobe the tests must find first on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "build-generation: $*" >&2; }

suite=${1:?usage: scripts/build-generation.sh SUITE [cmake args...]}
shift
scripts/install-deps.sh >&2

prefix=$(scripts/ffmpeg-native.sh "$suite")
prefix=$(readlink -f "$prefix")  # one spelling of it, whatever the cache path
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
generation=$("$prefix/bin/ffmpeg" -hide_banner -version | sed -n '1s/^ffmpeg version \([0-9]*\.[0-9]*\).*/\1/p')
[ -n "$generation" ] || { log "no version from $prefix/bin/ffmpeg"; exit 1; }
dir=build-ffmpeg-$generation

# A build made against another FFmpeg starts afresh: its run paths and FFmpeg
# paths were fixed when it was first configured.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "$prefix" "$dir/.ffmpeg-prefix" 2>/dev/null; then
    rm -rf "$dir"
fi
mkdir -p "$dir"
echo "$prefix" >"$dir/.ffmpeg-prefix"
log "FFmpeg $generation (libavcodec $(pkg-config --modversion libavcodec)) from $prefix, in $dir"
scripts/build.sh "$dir" -DFFM_BUILD_TESTS=ON -DFFM_BUILD_BENCH=ON "$@" >&2

# The programs load this FFmpeg, not the machine's.
libdir=$(readlink -f "$prefix/lib")
for f in "$dir/bin/ffm" "$dir/lib/ffmpeg.so"; do
    loaded=$(ldd "$f" | awk '$1 ~ /^libavcodec\.so/ { print $3 }')
    if [ -z "$loaded" ] || [ "$(dirname "$(readlink -f "$loaded")")" != "$libdir" ]; then
        log "$f loads libavcodec from '${loaded:-nowhere}', not $prefix/lib"
        exit 1
    fi
done
(cd "$dir" && pwd)
