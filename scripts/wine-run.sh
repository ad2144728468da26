#!/usr/bin/env bash
# Runs a 32-bit Windows console program under Wine:
#   scripts/wine-run.sh PROGRAM.exe ARGS...
# Sets Wine up first (scripts/wine-env.sh) unless the environment already has
# it. The program's exit status is this script's.
set -euo pipefail
if [ -z "${FFM_WINE_READY:-}" ] || [ ! -x "${WINELOADER:-}" ]; then
    # shellcheck source=scripts/wine-env.sh
    . "$(dirname "$0")/wine-env.sh"
fi
exec "$WINELOADER" "$@"
