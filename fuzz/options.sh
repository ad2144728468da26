# Sourced by the fuzzing scripts: the sanitizers' settings and the budgets of
# one input. A 32-bit host has 2 GiB of address space, so a single input that
# takes hundreds of MB is reported (out-of-memory), and so is one that runs
# longer than the timeout. FFM_FUZZ_RSS_MB, FFM_FUZZ_MALLOC_MB and
# FFM_FUZZ_TIMEOUT override them.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
ffm_fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ffm_fuzz_root/fuzz/ubsan.supp
export LSAN_OPTIONS=suppressions=$ffm_fuzz_root/tests/lsan.supp:print_suppressions=0
fuzz_limits=(
    -rss_limit_mb="${FFM_FUZZ_RSS_MB:-1024}"
    -malloc_limit_mb="${FFM_FUZZ_MALLOC_MB:-512}"
    -timeout="${FFM_FUZZ_TIMEOUT:-10}"
    -max_len="${FFM_FUZZ_MAX_LEN:-32768}"
    -dict="$ffm_fuzz_root/fuzz/ffm.dict"
)
fuzz_targets=(probe grab read transcode)
