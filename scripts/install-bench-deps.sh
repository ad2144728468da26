#!/usr/bin/env bash
# Installs what only the benchmarks use, when missing: the ffmpegthumbnailer
# command that bench_clipbin sets beside the plug-in. Refuses an install that
# would upgrade packages already on the machine. Uses apt-get as root, or
# through sudo otherwise.
set -euo pipefail

packages=(ffmpegthumbnailer)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if apt-get -s install --no-install-recommends "${missing[@]}" | grep -Eq '^Inst [^ ]+ \['; then
  echo "install-bench-deps: installing ${missing[*]} would upgrade installed packages; skipped" >&2
  exit 0
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
