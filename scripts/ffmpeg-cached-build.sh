# Sourced by the scripts that build an FFmpeg source into the cache
# (ffmpeg-mingw.sh, ffmpeg-native.sh). After setting `src` (the unpacked
# source), `version`, `flags` (configure's arguments) and a `log` function,
# they call
#   ffmpeg_cached_build FOLDER KEY WHAT
# which builds the source once into
#   ${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/FOLDER/VERSION-KEY/
# (KEY stands for whatever the build depends on besides the version; WHAT
# describes it in the log) and prints the install prefix as the only line on
# standard output. Later calls with the same key print the prefix at once.
# FFM_JOBS sets the number of parallel jobs (default: all cores).

ffmpeg_cached_build() {
    local folder=$1 key=$2 what=$3
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/ffm-codec/$folder
    local dest=$cache/${version#*:}-$key
    mkdir -p "$cache"

    # One build of a version at a time; different versions build side by side.
    exec 9>"$dest.lock"
    flock 9

    if [ -f "$dest/.complete" ]; then
        echo "$dest/prefix"
        return 0
    fi

    local jobs=${FFM_JOBS:-$(nproc)}
    local work
    work=$(mktemp -d "$cache/.build.XXXXXX")
    # shellcheck disable=SC2064  # the folder is fixed now
    trap "rm -rf '$work'" EXIT
    local logfile=$work/build.log
    log "building FFmpeg $version $what with $jobs jobs (once; log in $dest/build.log)"
    local start
    start=$(date +%s)
    # (`set -e` does not hold inside the condition of an `if`: each step
    # goes on only when the one before succeeded.)
    if ! (
        mkdir "$work/build" && cd "$work/build" &&
            "$src/configure" --prefix="$dest/prefix" "${flags[@]}" &&
            make -j"$jobs" && rm -rf "$dest" && make install
    ) >"$logfile" 2>&1; then
        tail -n 40 "$logfile" >&2
        log "the FFmpeg build failed"
        exit 1
    fi
    local seconds=$(($(date +%s) - start))
    echo "built in $seconds s with $jobs jobs" >>"$logfile"
    cp "$logfile" "$dest/build.log"
    touch "$dest/.complete"
    log "built in $seconds s"
    echo "$dest/prefix"
}
