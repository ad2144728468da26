#!/usr/bin/env bash
# scripts/test-generation.sh SUITE [ctest args...]
#
# Builds the library, the tool and the plain test suite against another
# FFmpeg generation, Debian's source of SUITE (trixie: 7.1, sid: the newest)
# built once into the cache by scripts/ffmpeg-native.sh, in a build folder of
# its own (build-ffmpeg-MAJOR.MINOR), and runs every test there. The tests'
# maker and oracle is that build's own ffmpeg and ffprobe, put first on PATH:
# an oracle of another generation would measure the generation gap, not the
# library.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "test-generation: $*" >&2; }

suite=${1:?usage: scripts/test-generation.sh SUITE [ctest args...]}
shift
scripts/install-deps.sh

prefix=$(scripts/ffmpeg-native.sh "$suite")
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
export PATH=$prefix/bin:$PATH
full=$(pkg-config --modversion libavcodec)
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
log "FFmpeg $generation (libavcodec $full) from $prefix, in $dir"
scripts/build.sh "$dir" -DFFM_BUILD_BENCH=ON

# The programs load this FFmpeg, not the machine's, and PATH finds its tools.
for f in "$dir/bin/ffm" "$dir/lib/ffmpeg.so"; do
    loaded=$(ldd "$f" | awk '$1 ~ /^libavcodec\.so/ { print $3 }')
    case $loaded in
    "$prefix"/lib/*) ;;
    *) log "$f loads libavcodec from '${loaded:-nowhere}', not $prefix/lib"; exit 1 ;;
    esac
done
for tool in ffmpeg ffprobe; do
    [ "$(command -v "$tool")" = "$prefix/bin/$tool" ] || { log "PATH finds $(command -v "$tool")"; exit 1; }
done

(cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@")
