#!/usr/bin/env bash
# scripts/fuzz-ffmpeg.sh [SUITE]
#
# Builds Debian's FFmpeg source of SUITE (scripts/ffmpeg-source.sh; sid, the
# newest generation that scripts/test-fuzz.sh runs the targets on, unless
# told otherwise) with the fuzzer's coverage and AddressSanitizer, as shared
# libraries, once per version and set of flags into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-fuzz/VERSION-KEY/
# and prints the install prefix as the only line on standard output. For
# campaigns (FFM_FUZZ_FFMPEG=$(scripts/fuzz-ffmpeg.sh) scripts/fuzz-campaign.sh
# ...), not for the test suite: the build takes a while.
#   FFM_FUZZ_FFMPEG_JOBS: parallel compile jobs (4).
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "fuzz-ffmpeg: $*" >&2; }

src=$(scripts/ffmpeg-source.sh "${1:-sid}")
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

sanitize="-fsanitize=fuzzer-no-link,address"
# Only FFmpeg's own code (no outside libraries, no devices, no network):
# every decoder and demuxer the library can meet, and the built-in encoders.
flags=(
    --cc=clang --cxx=clang++
    --enable-shared --disable-static --disable-programs --disable-doc
    --disable-avdevice --disable-avfilter --disable-network
    --disable-autodetect --disable-inline-asm --disable-stripping
    --extra-cflags="$sanitize -fno-omit-frame-pointer -gline-tables-only"
    --extra-ldflags="$sanitize"
)
# libpostproc exists up to 7.1 only.
if grep -q -- '--disable-postproc' "$src/configure"; then
    flags+=(--disable-postproc)
fi

key=$(
    {
        printf '%s\n' "$version" "${flags[@]}"
        clang --version | head -n 1
    } | sha256sum | cut -c1-12
)
export FFM_JOBS=${FFM_FUZZ_FFMPEG_JOBS:-4}
. scripts/ffmpeg-cached-build.sh
ffmpeg_cached_build ffmpeg-fuzz "$key" "with the fuzzer's instrumentation"
