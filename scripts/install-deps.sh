#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing. Uses
# apt-get as root, or through sudo otherwise.
#   scripts/install-deps.sh build   what building the library and the tool takes
#                                   (and the ffmpeg tool that makes the demo's clip)
#   scripts/install-deps.sh         everything the test suite takes besides
set -euo pipefail

build=(
  build-essential cmake pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  ffmpeg            # command-line maker and oracle of the test media
)
test=(
  libgtest-dev
  g++-multilib      # the 32-bit build and the layout checks of the interface records
  googletest        # GoogleTest's sources, built for the 32-bit tests
  g++-mingw-w64-i686-win32 nasm  # ffmpeg.dll for 32-bit Windows, FFmpeg's x86 assembly
  libz-mingw-w64-dev             # zlib for FFmpeg's PNG there, linked statically
  libz-mingw-w64 locales  # Wine's zlib1.dll; the locale sources of the Wine tests
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer, ASan, UBSan)
  clang-format              # the sources' format check
)

case "${1:-test}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
