#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds, and runs every
# test: in a plain build, in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a 32-bit x86 build, under Wine for the
# Windows build, and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
scripts/build.sh build -DFFM_BUILD_TESTS=ON -DFFM_BUILD_BENCH=ON
(cd build && ctest --output-on-failure -j "$jobs")

scripts/build.sh build-asan -DFFM_SANITIZE=ON -DFFM_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
(cd build-asan && ctest --output-on-failure -j "$jobs")

# The same tests once more in a 32-bit x86 build.
scripts/test-i386.sh

# The 32-bit Windows build, its tests under Wine.
scripts/test-windows.sh build

scripts/test-fuzz.sh  # each fuzz target for a bounded time
