#!/usr/bin/env bash
# scripts/fuzz-ffmpeg.sh [SUITE]
#
# Builds Debian's FFmpeg source of SUITE (scripts/ffmpeg-source.sh; sid, the
# newest generation that scripts/test-fuzz.sh runs the targets on, unless
# told otherwise) with the fuzzer's coverage and AddressSanitizer, as shared
# libraries, once per version into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-fuzz/VERSION/
# and prints the install prefix as the only line on standard output. For
# campaigns (FFM_FUZZ_FFMPEG=$(scripts/fuzz-ffmpeg.sh) scripts/fuzz-campaign.sh
# ...), not for the test suite: the build takes a while.
#   FFM_FUZZ_FFMPEG_JOBS: parallel compile jobs (4).
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "fuzz-ffmpeg: $*" >&2; }

src=$(scripts/ffmpeg-source.sh "${1:-sid}")
version=$(basename "$(dirname "$src")")
root=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-fuzz/$version
prefix=$root/prefix
if [ -f "$root/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$root"
exec 9>"$root/.lock"
flock 9
if [ -f "$root/.complete" ]; then
    echo "$prefix"
    exit 0
fi

rm -rf "$root/build" "$prefix"
mkdir -p "$root/build"
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -gline-tables-only"
# libpostproc exists up to 7.1 only.
postproc=""
grep -q -- '--disable-postproc' "$src/configure" && postproc=--disable-postproc
log "configuring FFmpeg $version in $root/build"
# Only FFmpeg's own code (no outside libraries, no devices, no network):
# every decoder and demuxer the library can meet, and the built-in encoders.
(cd "$root/build" && "$src/configure" --prefix="$prefix" --cc=clang --cxx=clang++ \
    --enable-shared --disable-static --disable-programs --disable-doc \
    --disable-avdevice --disable-avfilter --disable-network $postproc \
    --disable-autodetect --disable-inline-asm --disable-stripping \
    --extra-cflags="$flags" --extra-ldflags="-fsanitize=fuzzer-no-link,address" \
    >"$root/configure.log" 2>&1) || {
    tail -20 "$root/configure.log" >&2
    exit 1
}
log "building (log: $root/build.log)"
make -C "$root/build" -j "${FFM_FUZZ_FFMPEG_JOBS:-4}" install >"$root/build.log" 2>&1 || {
    tail -30 "$root/build.log" >&2
    exit 1
}
touch "$root/.complete"
echo "$prefix"
