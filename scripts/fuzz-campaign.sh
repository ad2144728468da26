#!/usr/bin/env bash
# A long fuzzing campaign of one target with a corpus that persists between
# campaigns, outside the clone:
#   scripts/fuzz-campaign.sh TARGET SECONDS [JOBS]
# TARGET is probe, grab, read or transcode; JOBS (1 by default) is the number
# of libFuzzer workers (fork mode), one core each. Crashes, leaks and budget
# overruns do not stop the campaign: their inputs are kept in the findings
# folder. The corpus is minimised at the end. With FFM_FUZZ_FFMPEG set to the
# prefix of an FFmpeg built with the fuzzer's instrumentation, as in
#   FFM_FUZZ_FFMPEG=$(scripts/fuzz-ffmpeg.sh) scripts/fuzz-campaign.sh ...
# the targets are built against it, so that coverage reaches into FFmpeg; that
# campaign keeps a corpus of its own and starts from the other one too.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz-campaign.sh TARGET SECONDS [JOBS]}
seconds=${2:?usage: fuzz-campaign.sh TARGET SECONDS [JOBS]}
jobs=${3:-1}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/fuzz
build=build-fuzz-campaign
cmake_args=()
also=()  # further corpora to start from
if [ -n "${FFM_FUZZ_FFMPEG:-}" ]; then
    build=build-fuzz-campaign-ffmpeg
    [ -d "$cache/$target/corpus" ] && also=("$cache/$target/corpus")
    cache=$cache/instrumented
    export PKG_CONFIG_PATH=$FFM_FUZZ_FFMPEG/lib/pkgconfig
    export LD_LIBRARY_PATH=$FFM_FUZZ_FFMPEG/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    cmake_args=(-DCMAKE_BUILD_RPATH="$FFM_FUZZ_FFMPEG/lib")
fi
scripts/fuzz-build.sh "$build" "${cmake_args[@]}"
. fuzz/options.sh
case " ${fuzz_targets[*]} " in *" $target "*) ;; *) echo "unknown target: $target" >&2; exit 2 ;; esac

corpus=$cache/$target/corpus
findings=$cache/$target/findings
mkdir -p "$corpus" "$findings"
export TMPDIR=$cache/$target/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
log=$cache/$target/campaign-$(date +%Y%m%d-%H%M%S).log

echo "fuzz_$target: $seconds s on $jobs worker(s); corpus $corpus; findings $findings; log $log"
TIMEFORMAT="fuzz_$target: %R s wall, %U s user + %S s system CPU"
time "$build"/fuzz/fuzz_"$target" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 \
    -ignore_timeouts=1 -max_total_time="$seconds" "${fuzz_limits[@]}" \
    -artifact_prefix="$findings/" "$corpus" "$build"/seeds "${also[@]}" >"$log" 2>&1 || true
grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true

# Keep only the inputs that add coverage.
next=$cache/$target/corpus.next
rm -rf "$next"
mkdir -p "$next"
if "$build"/fuzz/fuzz_"$target" -merge=1 "${fuzz_limits[@]}" "$next" "$corpus" >>"$log" 2>&1; then
    rm -rf "$corpus"
    mv "$next" "$corpus"
fi
rm -rf "$TMPDIR"
echo "fuzz_$target: corpus $(ls "$corpus" | wc -l) inputs; findings:"
ls -1 "$findings" | sed 's/-.*//' | sort | uniq -c || true
