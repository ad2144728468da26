#!/usr/bin/env bash
# scripts/ffmpeg-source.sh [SUITE]
#
# Fetches Debian's own FFmpeg source package from one suite of the archive and
# prints the unpacked source directory, Debian's patches applied, as the only
# line on standard output. SUITE (or FFM_FFMPEG_SUITE) is one of
#   bookworm  the old stable release with its updates (the default: FFmpeg 5.1,
#             the machine's own generation)
#   trixie    the stable release with its updates and security fixes (7.1)
#   sid       unstable (the newest generation)
#
# The source comes through a private APT configuration per suite (its own
# source list, index folder and cache, selected with APT_CONFIG); the system's
# sources and indexes are not touched. Each version is fetched once into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-source/VERSION/
# and reused afterwards without the network.
#
# For bookworm the version is the one of the installed libavcodec-dev when the
# archive still offers it (the Linux build and the source then agree); else,
# and for the other suites, it is the newest one the suite offers.
# FFM_FFMPEG_VERSION=VERSION asks for a given Debian version of the suite
# (unstable may offer several while a new generation moves in).
set -euo pipefail

log() { echo "ffmpeg-source: $*" >&2; }

suite=${1:-${FFM_FFMPEG_SUITE:-bookworm}}
mirror=http://deb.debian.org/debian
case $suite in
bookworm)
    apt_name=apt  # the folder of the days when bookworm was the only suite
    dists=("$mirror bookworm" "$mirror bookworm-updates")
    ;;
trixie)
    apt_name=apt-trixie
    dists=("$mirror trixie" "$mirror trixie-updates" "$mirror-security trixie-security")
    ;;
sid)
    apt_name=apt-sid
    dists=("$mirror sid")
    ;;
*)
    log "unknown suite '$suite' (bookworm, trixie or sid)"
    exit 2
    ;;
esac

cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/ffmpeg-source
apt_dir=$cache/$apt_name
mkdir -p "$cache" "$apt_dir/lists/partial" "$apt_dir/cache" "$apt_dir/sources.list.d"

# One run at a time per cache: parallel builds share it.
exec 9>"$cache/.lock"
flock 9

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || { log "missing $keyring (package debian-archive-keyring)"; exit 1; }
for d in "${dists[@]}"; do
    echo "deb-src [signed-by=$keyring] $d main"
done >"$apt_dir/sources.list"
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

# Versions to try, best first: the one asked for; for bookworm the installed
# one when offered; then the newest first.
candidates() {
    local versions
    versions=$(offered)
    [ -n "$versions" ] || return 0
    if [ -n "$wanted" ]; then
        grep -xF "$wanted" <<<"$versions" || true
        return
    fi
    local installed=""
    [ "$suite" != bookworm ] ||
        installed=$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)
    if [ -n "$installed" ] && grep -qxF "$installed" <<<"$versions"; then
        echo "$installed"
    fi
    while read -r v; do
        echo "${v#*:} $v"
    done <<<"$versions" | sort -u -r -V | cut -d' ' -f2 | grep -vxF "$installed" || true
}

# Versions the archive named in its index but would not serve (the index can
# run ahead of the files): skipped until the index is next updated.
unavailable=$apt_dir/unavailable
refresh() {
    log "updating the private source index"
    apt-get update -qq -o APT::Get::List-Cleanup=true >&2 || return 1
    rm -f "$unavailable"
}

fetch() {
    local version=$1 dest tmp
    dest=$(dir_of "$version")
    tmp=$(mktemp -d "$cache/.fetch.XXXXXX")
    log "fetching ffmpeg $version ($suite)"
    if (cd "$tmp" && apt-get source -qq "ffmpeg=$version" >&2); then
        rm -rf "$dest"
        mv "$tmp" "$dest"
        touch "$dest/.complete"
        return 0
    fi
    rm -rf "$tmp"
    return 1
}

# The first candidate already unpacked or fetched; a stale index may name files
# the archive no longer has, so it is updated once before a version is given up.
try_all() {
    local version src
    while read -r version; do
        [ -n "$version" ] || continue
        grep -qxF "$version" "$unavailable" 2>/dev/null && continue
        if src=$(find_unpacked "$(dir_of "$version")"); then
            echo "$src"
            return 0
        fi
        if fetch "$version" || { [ -z "${refreshed:-}" ] && refreshed=1 && refresh && fetch "$version"; }; then
            find_unpacked "$(dir_of "$version")"
            return 0
        fi
        log "the archive does not serve ffmpeg $version: trying the next version offered"
        echo "$version" >>"$unavailable"
    done <<<"$(candidates)"
    return 1
}

[ -z "${FFM_FFMPEG_REFRESH:-}" ] || { refresh; refreshed=1; }
[ -n "$(ls -A "$apt_dir/lists" | grep -v '^partial$\|^lock$' || true)" ] || { refresh; refreshed=1; }
if ! try_all; then
    if [ -z "${refreshed:-}" ]; then
        refresh
        refreshed=1
        try_all && exit 0
    fi
    log "no ffmpeg source${wanted:+ $wanted} offered and served by $suite"
    exit 1
fi
