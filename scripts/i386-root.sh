#!/usr/bin/env bash
# scripts/i386-root.sh PACKAGE...
#
# Makes (or reuses) a folder that holds the given i386 packages and all their
# i386 dependencies, unpacked with dpkg-deb -x, and prints the folder's
# absolute path as the only line on standard output. Progress goes to
# standard error. Names may be given with or without ":i386".
#
# The machine's own package setup is never changed: a private APT
# configuration (its own sources copied from the system's Debian sources, its
# own package lists, cache and an empty package status, architectures amd64
# and i386) resolves and downloads the packages, and nothing is installed.
# libc6, libgcc-s1, libstdc++6 and gcc-12-base are left out: the 32-bit C and
# C++ run-time of g++-multilib stands in for them.
#
# Everything lives under "${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/i386":
#   apt/       the private APT configuration, lists and downloaded packages
#   <key>/     one unpacked folder, keyed by the package set and the versions
#              the package lists offer; its .complete file is written last,
#              and only a folder that has it is reused
# The package lists are refreshed when they are missing or a week old, and
# before a folder is built.
set -euo pipefail

die() {
    echo "i386-root: $*" >&2
    exit 1
}
note() { echo "i386-root: $*" >&2; }

[ $# -gt 0 ] || die "usage: $0 PACKAGE..."
[ "$(dpkg --print-architecture)" = amd64 ] || die "needs an amd64 machine"

requested=()
for p in "$@"; do
    name=${p%:i386}
    [[ $name =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || die "not a package name: $p"
    requested+=("$name:i386")
done
mapfile -t requested < <(printf '%s\n' "${requested[@]}" | LC_ALL=C sort -u)

# Provided by g++-multilib's 32-bit run-time; unpacking these would shadow it.
left_out=" libc6:i386 libgcc-s1:i386 libstdc++6:i386 gcc-12-base:i386 "
# Part of every key: raise it when what goes into a folder changes.
layout=1

cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/i386
apt_dir=$cache/apt
mkdir -p "$apt_dir"
cache=$(cd "$cache" && pwd -P)
apt_dir=$cache/apt

# One run at a time per cache: APT's lists and package cache are shared.
exec 9>"$cache/.lock"
flock 9

# The system's value of an APT option, empty when it is not set.
system_opt() {
    local value=""
    eval "$(env -u APT_CONFIG apt-config shell value "$1")"
    printf '%s' "$value"
}

write_apt_config() {
    mkdir -p "$apt_dir"/{etc/preferences.d,etc/apt.conf.d}
    mkdir -p "$apt_dir"/{lists/partial,archives/partial,debs,log}
    [ -e "$apt_dir/status" ] || : >"$apt_dir/status"
    : >"$apt_dir/etc/sources.list"

    # The Debian sources of the system, as they are: every sources file whose
    # active lines name a Debian archive. New sources make the lists stale.
    local f n=0 staged=$apt_dir/etc/sources.new
    rm -rf "$staged"
    mkdir "$staged"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        if grep -v '^[[:space:]]*#' "$f" | grep -Eq '[a-z+]+://[^[:space:]]*debian'; then
            n=$((n + 1))
            cp "$f" "$staged/$n-$(basename "$f")"
        fi
    done
    [ "$n" -gt 0 ] || die "no Debian package sources found under /etc/apt"
    if diff -r -q "$staged" "$apt_dir/etc/sources.list.d" >/dev/null 2>&1; then
        rm -r "$staged"
    else
        rm -rf "$apt_dir/etc/sources.list.d"
        mv "$staged" "$apt_dir/etc/sources.list.d"
        rm -f "$apt_dir/lists/.updated"
    fi

    local conf=$apt_dir/etc/apt.conf
    {
        echo "APT::Architecture \"amd64\";"
        echo "APT::Architectures { \"amd64\"; \"i386\"; };"
        echo "APT::Install-Recommends \"false\";"
        echo "APT::Install-Suggests \"false\";"
        echo "Dir::Etc::main \"$conf\";"
        echo "Dir::Etc::parts \"$apt_dir/etc/apt.conf.d\";"
        echo "Dir::Etc::sourcelist \"$apt_dir/etc/sources.list\";"
        echo "Dir::Etc::sourceparts \"$apt_dir/etc/sources.list.d\";"
        echo "Dir::Etc::preferences \"$apt_dir/etc/preferences\";"
        echo "Dir::Etc::preferencesparts \"$apt_dir/etc/preferences.d\";"
        echo "Dir::State \"$apt_dir\";"
        echo "Dir::State::lists \"$apt_dir/lists\";"
        echo "Dir::State::status \"$apt_dir/status\";"
        echo "Dir::State::extended_states \"$apt_dir/extended_states\";"
        echo "Dir::Cache \"$apt_dir\";"
        echo "Dir::Cache::archives \"$apt_dir/archives\";"
        echo "Dir::Cache::pkgcache \"$apt_dir/pkgcache.bin\";"
        echo "Dir::Cache::srcpkgcache \"$apt_dir/srcpkgcache.bin\";"
        echo "Dir::Log \"$apt_dir/log\";"
        echo "Acquire::Languages \"none\";"
        # How this machine reaches the archive carries over.
        local key val
        for key in Acquire::http::Proxy Acquire::https::Proxy \
            Acquire::Check-Valid-Until Acquire::Check-Date; do
            val=$(system_opt "$key")
            [ -z "$val" ] || printf '%s "%s";\n' "$key" "${val//\"/}"
        done
    } >"$conf.new"
    if cmp -s "$conf.new" "$conf"; then rm "$conf.new"; else mv "$conf.new" "$conf"; fi
}

export APT_CONFIG=$apt_dir/etc/apt.conf
write_apt_config

update_lists() {
    note "refreshing the private package lists"
    apt-get -q update >&2
    touch "$apt_dir/lists/.updated"
}

# The closure as "name:i386 version" lines, left-out packages removed.
resolve() {
    local out
    out=$(apt-get -s -q install "${requested[@]}" 2>&1) || {
        echo "$out" >&2
        return 1
    }
    echo "$out" | sed -nE 's/^Inst ([^ ]+) \(([^ ]+) .*\[i386\]\)( \[.*\])?$/\1 \2/p' |
        while read -r name version; do
            case $name in *:i386) ;; *) name=$name:i386 ;; esac
            case $left_out in *" $name "*) continue ;; esac
            echo "$name $version"
        done | LC_ALL=C sort
}

# Which lists are in force: the same lists and the same request resolve to
# the same folder, so a run that finds both unchanged needs no resolving.
lists_id() { cat "$apt_dir"/lists/*Release 2>/dev/null | sha256sum | cut -c1-16; }
request_id=$({ echo "$layout"; printf '%s\n' "${requested[@]}"; } | sha256sum | cut -c1-16)
memo=$apt_dir/resolved/$request_id

# Sets closure, key and root for the current lists.
choose() {
    closure=$(resolve) || die "cannot resolve ${requested[*]}"
    [ -n "$closure" ] || die "nothing to unpack for ${requested[*]}"
    key=$({ echo "$layout"; printf '%s\n' "${requested[@]}"; echo "$closure"; } | sha256sum | cut -c1-16)
    root=$cache/$key
}

stamp=$apt_dir/lists/.updated
updated=0
if [ ! -e "$stamp" ] || [ -n "$(find "$stamp" -mtime +6)" ]; then
    update_lists || [ -e "$stamp" ] || die "cannot fetch the package lists"
    updated=1
fi

if [ -f "$memo" ]; then
    read -r memo_lists memo_root <"$memo" || true
    if [ "${memo_lists:-}" = "$(lists_id)" ] && [ -e "${memo_root:-}/.complete" ]; then
        note "reusing $memo_root"
        echo "$memo_root"
        exit 0
    fi
fi

choose
if [ ! -e "$root/.complete" ] && [ "$updated" = 0 ]; then
    # Build from current lists: older package versions leave the archive.
    update_lists
    choose
fi

remember() {
    mkdir -p "${memo%/*}"
    echo "$(lists_id) $root" >"$memo.new"
    mv "$memo.new" "$memo"
}

if [ -e "$root/.complete" ]; then
    remember
    note "reusing $root"
    echo "$root"
    exit 0
fi

count=$(echo "$closure" | wc -l)
note "fetching $count packages for ${requested[*]}"
debs=$apt_dir/debs
deb_of() { echo "$debs/${1%:i386}_${2//:/%3a}_i386.deb"; }
wanted=()
while read -r name version; do
    [ -f "$(deb_of "$name" "$version")" ] || wanted+=("$name=$version")
done <<<"$closure"
if [ ${#wanted[@]} -gt 0 ]; then
    # Into a folder of its own first, so that a cut-short download is never
    # taken for a package.
    rm -rf "$debs/.partial"
    mkdir -p "$debs/.partial"
    (cd "$debs/.partial" && apt-get -q download "${wanted[@]}" >&2)
    mv "$debs/.partial"/*.deb "$debs/"
    rmdir "$debs/.partial"
fi

work=$cache/.$key.partial
rm -rf "$work"
mkdir -p "$work"
while read -r name version; do
    dpkg-deb -x "$(deb_of "$name" "$version")" "$work"
done <<<"$closure"

# Absolute links inside the packages point at system paths; point them back
# into the folder.
find "$work" -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$work$target")" "$link"
    done

echo "$closure" >"$work/.packages"
touch "$work/.complete"
rm -rf "$root"
mv "$work" "$root"
remember
note "unpacked $count packages into $root"
echo "$root"
