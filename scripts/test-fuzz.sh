#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from the seed clips, two targets
# at a time, each in libFuzzer's fork mode with one worker:
#   scripts/test-fuzz.sh            (FFM_FUZZ_SECONDS per target: 30)
# Fails on a crash, a sanitizer report or a leak. Budget overruns (an input
# over the memory budget or the timeout of fuzz/options.sh) are listed with
# their inputs and fail the run with FFM_FUZZ_STRICT=1.
#
# The targets run on the newest FFmpeg generation Debian ships (unstable's,
# scripts/ffmpeg-native.sh sid, built once into the cache), whose ffmpeg tool
# makes the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(scripts/ffmpeg-native.sh sid)
prefix=$(readlink -f "$prefix")  # one spelling of it, whatever the cache path
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
export PATH=$prefix/bin:$PATH
# A build (and seeds) made against another FFmpeg starts afresh.
if [ -d build-fuzz ] && ! grep -qxF "$prefix" build-fuzz/.ffmpeg-prefix 2>/dev/null; then
    rm -rf build-fuzz
fi
mkdir -p build-fuzz
echo "$prefix" >build-fuzz/.ffmpeg-prefix
scripts/fuzz-build.sh build-fuzz
. fuzz/options.sh
# A leak's stack is taken through FFmpeg's own frames (built without frame
# pointers), so that the suppressions of FFmpeg's leaks (tests/lsan.supp)
# can name its functions; the targets run about four times slower.
export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0

seconds=${FFM_FUZZ_SECONDS:-30}
strict=${FFM_FUZZ_STRICT:-0}
out=$PWD/build-fuzz/ci
rm -rf "$out"
mkdir -p "$out/tmp"
export TMPDIR=$out/tmp  # libFuzzer's job files and the targets' private folders

run_target() {
    local t=$1 d=$out/$1
    mkdir -p "$d/corpus" "$d/findings"
    local rc=0
    build-fuzz/fuzz/fuzz_"$t" -fork=1 -ignore_crashes=0 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" "${fuzz_limits[@]}" -artifact_prefix="$d/findings/" \
        "$d/corpus" build-fuzz/seeds >"$d/log" 2>&1 || rc=$?
    echo "$rc" >"$d/rc"
}

for ((i = 0; i < ${#fuzz_targets[@]}; i += 2)); do
    for t in "${fuzz_targets[@]:i:2}"; do run_target "$t" & done
    wait
done

failed=0
for t in "${fuzz_targets[@]}"; do
    d=$out/$t
    rc=$(cat "$d/rc")
    stats=$(grep -E '^#[0-9]+: cov:' "$d/log" | tail -1 || true)
    echo "fuzz_$t: exit $rc; ${stats:-no statistics}"
    shopt -s nullglob
    crashes=("$d"/findings/crash-* "$d"/findings/leak-*)
    overruns=("$d"/findings/oom-* "$d"/findings/timeout-*)
    shopt -u nullglob
    # Fork mode ends with the exit code of its last worker; a worker stopped
    # by an out-of-memory (71) or a timeout (70) is a budget overrun, listed below.
    if { [ "$rc" -ne 0 ] && [ "$rc" -ne 70 ] && [ "$rc" -ne 71 ]; } || [ ${#crashes[@]} -gt 0 ]; then
        failed=1
        echo "fuzz_$t FAILED: ${crashes[*]:-see the log}"
        grep -E -A30 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error' \
            "$d/log" | head -60 || true
    fi
    if [ ${#overruns[@]} -gt 0 ]; then
        echo "fuzz_$t budget overruns (replay: FFM_FUZZ_VERBOSE=1 build-fuzz/fuzz/fuzz_$t FILE):"
        printf '  %s\n' "${overruns[@]}"
        [ "$strict" = 1 ] && failed=1
    fi
done
rm -rf "$out/tmp"
if [ "$failed" -ne 0 ]; then
    echo "fuzz: FAILED"
    exit 1
fi
echo "fuzz: ${#fuzz_targets[@]} targets ran ${seconds}s each without a crash"
