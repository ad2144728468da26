#!/usr/bin/env bash
# Installs the Debian packages the project needs to build and test, when any
# is missing. Uses apt-get as root, or through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  ffmpeg            # command-line maker and oracle of the test media
  libgtest-dev
  g++-multilib      # the 32-bit build and the layout checks of the interface records
  googletest        # GoogleTest's sources, built for the 32-bit tests
  g++-mingw-w64-i686-win32 nasm  # ffmpeg.dll for 32-bit Windows, FFmpeg's x86 assembly
  libz-mingw-w64-dev             # zlib for FFmpeg's PNG there, linked statically
  libz-mingw-w64 locales  # Wine's zlib1.dll; the locale sources of the Wine tests
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer, ASan, UBSan)
)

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
