#!/usr/bin/env bash
# Checks that every C and C++ source the repository tracks is formatted as
# .clang-format says; lists the files that are not. `--fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
off=()
for f in "${sources[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || off+=("$f")
done
if [ ${#off[@]} -gt 0 ]; then
    echo "check-format: not formatted as .clang-format says (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
fi
echo "check-format: ${#sources[@]} sources formatted"
