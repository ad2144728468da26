#!/usr/bin/env bash
# Fetches Debian's own FFmpeg source package (bookworm, with its updates) and
# prints the unpacked source directory, Debian's patches applied, as the only
# line on standard output.
#
# The source comes through a private APT configuration (its own source list,
# index folder and cache, selected with APT_CONFIG); the system's sources and
# indexes are not touched. Each version is fetched once into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-source/VERSION/
# and reused afterwards without the network.
#
# The version is the one of the installed libavcodec-dev when the archive
# still offers it (the Linux build and the source then agree), else the newest
# one offered. FFM_FFMPEG_VERSION=VERSION asks for a given Debian version.
set -euo pipefail

log() { echo "ffmpeg-source: $*" >&2; }

cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-source
apt_dir=$cache/apt
mkdir -p "$cache" "$apt_dir/lists/partial" "$apt_dir/cache" "$apt_dir/sources.list.d"

# One run at a time per cache: parallel builds share it.
exec 9>"$cache/.lock"
flock 9

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || { log "missing $keyring (package debian-archive-keyring)"; exit 1; }
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
EOF
{
    echo "Dir::Etc::SourceList \"$apt_dir/sources.list\";"
    echo "Dir::Etc::SourceParts \"$apt_dir/sources.list.d\";"
    echo "Dir::State::Lists \"$apt_dir/lists\";"
    echo "Dir::Cache \"$apt_dir/cache\";"
    # The private folders belong to this user; the archive's signatures are
    # checked all the same.
    echo "APT::Sandbox::User \"$(id -un)\";"
} >"$apt_dir/apt.conf"
export APT_CONFIG=$apt_dir/apt.conf

# Debian versions offered by the private index, one per line.
offered() { apt-cache showsrc ffmpeg 2>/dev/null | sed -n 's/^Version: //p'; }
refresh() {
    log "updating the private source index"
    apt-get update -qq -o APT::Get::List-Cleanup=true >&2
}

# Directory name of a version: the epoch's colon does not belong in a path.
dir_of() { echo "$cache/${1#*:}"; }

find_unpacked() {
    local d=$1
    [ -f "$d/.complete" ] || return 1
    local src
    src=$(find "$d" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -n 1)
    [ -n "$src" ] && [ -x "$src/configure" ] && echo "$src"
}

wanted=${FFM_FFMPEG_VERSION:-}
if [ -n "$wanted" ] && src=$(find_unpacked "$(dir_of "$wanted")"); then
    echo "$src"
    exit 0
fi

pick_version() {
    local versions
    versions=$(offered)
    [ -n "$versions" ] || return 1
    if [ -n "$wanted" ]; then
        grep -qxF "$wanted" <<<"$versions" && echo "$wanted"
        return
    fi
    local installed
    installed=$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)
    if [ -n "$installed" ] && grep -qxF "$installed" <<<"$versions"; then
        echo "$installed"
        return
    fi
    # The newest offered version.
    local best=""
    while read -r v; do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done <<<"$versions"
    echo "$best"
}

[ -n "$(ls -A "$apt_dir/lists" | grep -v '^partial$\|^lock$' || true)" ] || refresh
version=$(pick_version || true)
if [ -z "$version" ]; then
    refresh
    version=$(pick_version || true)
fi
[ -n "$version" ] || { log "no ffmpeg source${wanted:+ $wanted} offered by the archive"; exit 1; }

dest=$(dir_of "$version")
if src=$(find_unpacked "$dest"); then
    echo "$src"
    exit 0
fi

fetch() {
    local tmp
    tmp=$(mktemp -d "$cache/.fetch.XXXXXX")
    log "fetching ffmpeg $version"
    if (cd "$tmp" && apt-get source -qq "ffmpeg=$version" >&2); then
        rm -rf "$dest"
        mv "$tmp" "$dest"
        touch "$dest/.complete"
        return 0
    fi
    rm -rf "$tmp"
    return 1
}

# A stale index may name files the archive no longer has: refresh once.
fetch || { refresh && fetch; } || { log "apt-get source ffmpeg=$version failed"; exit 1; }
src=$(find_unpacked "$dest") || { log "no unpacked source in $dest"; exit 1; }
echo "$src"
