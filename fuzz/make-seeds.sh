#!/usr/bin/env bash
# Makes the seed clips of the fuzz targets with the ffmpeg tool:
#   fuzz/make-seeds.sh DIR
# A few KB each, several containers and codecs; made once into DIR (in the
# build tree), never committed.
set -euo pipefail
dir=${1:?usage: make-seeds.sh DIR}
mkdir -p "$dir"
[ -f "$dir/.complete" ] && exit 0

src="testsrc2=size=64x48:rate=10:duration=0.5"
tone="sine=frequency=440:sample_rate=8000:duration=0.5"
make() {  # make NAME ARGS... : one seed, skipped when its encoder is missing
    local name=$1
    shift
    ffmpeg -nostdin -loglevel error -y -fflags +bitexact -f lavfi -i "$src" "$@" \
        -flags +bitexact "$dir/$name" 2>"$dir/.log" ||
        echo "make-seeds: $name not made: $(head -c 300 "$dir/.log")" >&2
}
with_tone() {  # with_tone NAME ARGS... : as make, with a short audio track
    local name=$1
    shift
    ffmpeg -nostdin -loglevel error -y -fflags +bitexact -f lavfi -i "$src" -f lavfi -i "$tone" \
        -shortest "$@" -flags +bitexact "$dir/$name" 2>"$dir/.log" ||
        echo "make-seeds: $name not made: $(head -c 300 "$dir/.log")" >&2
}

make h264.mp4 -c:v libx264 -preset ultrafast -g 4 -bf 2 -pix_fmt yuv420p
with_tone h264-aac.mp4 -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -c:a aac -b:a 16k
make mpeg4.avi -c:v mpeg4 -q:v 10 -g 4 -bf 1
with_tone mpeg4-pcm.avi -c:v mpeg4 -q:v 12 -c:a pcm_u8
make vp9.mkv -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 50k -g 4
make mpeg2.mpg -f vob -c:v mpeg2video -q:v 10 -g 4 -bf 2
with_tone mpeg2-mp2.ts -c:v mpeg2video -q:v 12 -g 5 -c:a mp2 -b:a 32k
make h264.ts -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p
make flv1.flv -c:v flv1 -q:v 10 -g 4
make vp8.webm -c:v libvpx -deadline realtime -cpu-used 8 -b:v 50k -g 4
make still.png -frames:v 1 -c:v png -pix_fmt rgb24
make still-pal.png -frames:v 1 -vf scale=24:18 -c:v png -pix_fmt pal8
make raw.y4m -frames:v 2 -vf scale=16:12 -pix_fmt yuv420p
make mjpeg.mov -c:v mjpeg -q:v 10 -frames:v 3
make gif.gif -frames:v 3 -vf scale=24:18
rm -f "$dir/.log"
touch "$dir/.complete"
