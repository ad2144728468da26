#!/usr/bin/env bash
# scripts/test-generation.sh SUITE [ctest args...]
#
# Runs the plain test suite against another FFmpeg generation, Debian's source
# of SUITE (trixie: 7.1, sid: the newest), in its own build folder
# (scripts/build-generation.sh: build-ffmpeg-MAJOR.MINOR). The tests' maker and
# oracle is that build's own ffmpeg and ffprobe, put first on PATH: an oracle
# of another generation would measure the generation gap, not the library.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { echo "test-generation: $*" >&2; }

suite=${1:?usage: scripts/test-generation.sh SUITE [ctest args...]}
shift
dir=$(scripts/build-generation.sh "$suite")
prefix=$(cat "$dir/.ffmpeg-prefix")
export PATH=$prefix/bin:$PATH
for tool in ffmpeg ffprobe; do
    [ "$(command -v "$tool")" = "$prefix/bin/$tool" ] || { log "PATH finds $(command -v "$tool")"; exit 1; }
done
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@")
