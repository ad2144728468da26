# Sourced (". scripts/wine-env.sh"): sets up Wine for 32-bit Windows console
# programs and exports what running one needs. Afterwards
#   "$WINELOADER" program.exe args...
# runs a program (scripts/wine-run.sh does just that).
#
# Wine 8.0 comes from Debian's i386 packages unpacked into a private folder
# (scripts/i386-root.sh wine32), not installed. Beside it, in the user's cache
# ("${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/wine/KEY", KEY naming the
# folder), this makes once:
#   loader/    the Wine loader in a tree of its own: the loader starts the
#              wineserver that lies beside it, and the packaged one is a
#              wrapper with a fixed system path. Here there is none beside
#              it, so WINESERVER names the real server in the folder;
#   prefix/    the Wine prefix, 32-bit;
#   locale/    compiled locales (en_US.UTF-8 and ja_JP.UTF-8): Wine takes
#              the ANSI code page from LC_ALL, and file names stay UTF-8
#              only for a locale that the C library knows.
# Nothing needs a display: WINEDEBUG=-all and no DISPLAY.
# shellcheck shell=bash

ffm_wine_setup() {
    local here cache root key base lock
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    root=$("$here/i386-root.sh" wine32) || return 1
    [ -x "$root/usr/lib/wine/wine" ] || {
        echo "wine-env: no Wine loader in $root" >&2
        return 1
    }
    key=$(basename "$root")
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/wine
    base=$cache/$key
    mkdir -p "$base"

    # zlib1.dll, which Wine's own DLLs import (libz-mingw-w64).
    local zlib=/usr/i686-w64-mingw32/lib
    [ -f "$zlib/zlib1.dll" ] || {
        echo "wine-env: $zlib/zlib1.dll is missing (scripts/install-deps.sh)" >&2
        return 1
    }

    export WINEARCH=win32
    export WINEDEBUG=-all
    export WINEPREFIX=$base/prefix
    export WINELOADER=$base/loader/usr/lib/wine/wine
    export WINESERVER=$root/usr/lib/wine/wineserver32
    export WINEDLLPATH=$zlib
    # No Mono or Gecko prompts, no desktop menu entries.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LOCPATH=$base/locale
    export LD_LIBRARY_PATH=$root/usr/lib/i386-linux-gnu:$root/lib/i386-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    unset DISPLAY WAYLAND_DISPLAY

    lock=$base/.lock
    (
        flock 9
        if [ ! -x "$WINELOADER" ]; then
            local tree=$base/loader.new
            rm -rf "$tree"
            mkdir -p "$tree/usr/lib/wine" "$tree/usr/share"
            cp "$root/usr/lib/wine/wine" "$tree/usr/lib/wine/wine"
            ln -s "$root/usr/lib/i386-linux-gnu" "$tree/usr/lib/i386-linux-gnu"
            ln -s "$root/usr/share/wine" "$tree/usr/share/wine"
            rm -rf "$base/loader"
            mv "$tree" "$base/loader"
        fi
        local loc
        for loc in en_US ja_JP; do
            [ -d "$LOCPATH/$loc.UTF-8" ] && continue
            mkdir -p "$LOCPATH"
            localedef -i "$loc" -f UTF-8 "$LOCPATH/$loc.UTF-8.new" >&2 ||
                { [ $? -eq 1 ] && [ -d "$LOCPATH/$loc.UTF-8.new" ]; } || exit 1
            mv "$LOCPATH/$loc.UTF-8.new" "$LOCPATH/$loc.UTF-8"
        done
        if [ ! -f "$WINEPREFIX/.complete" ]; then
            echo "wine-env: making the Wine prefix (once)" >&2
            rm -rf "$WINEPREFIX"
            # The first program run makes the prefix. Wine's own programs
            # do not find zlib1.dll through WINEDLLPATH while the prefix is
            # being made, so the first one is a program of ours, and the
            # prefix gets its own copy of zlib1.dll afterwards.
            local tmp
            tmp=$(mktemp -d)
            printf 'int main(void) { return 0; }\n' >"$tmp/first.c"
            i686-w64-mingw32-gcc -o "$tmp/first.exe" "$tmp/first.c" &&
                "$WINELOADER" "$tmp/first.exe" >/dev/null 2>&1 &&
                "$WINESERVER" -w &&
                cp "$zlib/zlib1.dll" "$WINEPREFIX/drive_c/windows/system32/" || {
                rm -rf "$tmp"
                exit 1
            }
            rm -rf "$tmp"
            touch "$WINEPREFIX/.complete"
        fi
    ) 9>"$lock" || {
        echo "wine-env: setting up Wine failed" >&2
        return 1
    }
    export FFM_WINE_READY=$base
}

ffm_wine_setup
