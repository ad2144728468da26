#!/usr/bin/env bash
# The main job on a sample clip made here: installs what is missing, builds,
# makes a short H.264/AAC clip with ffmpeg and shows what the library does
# with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
echo "== building the library and the tool into build/ (the first build takes a while)"
scripts/build.sh build -DFFM_BUILD_TESTS=OFF -DFFM_BUILD_BENCH=OFF

out=build/demo
mkdir -p "$out"
sample=$out/sample.mp4
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
  -c:v libx264 -preset fast -pix_fmt yuv420p -c:a aac -shortest "$sample"

ffm=build/bin/ffm
echo "== ffm probe $sample"
"$ffm" probe "$sample"

# -y: the demo replaces what an earlier run wrote.
thumb=$out/first-frame.png
echo "== ffm thumb -y $sample $thumb --size 320x180"
"$ffm" thumb -y "$sample" "$thumb" --size 320x180
echo "wrote $thumb"

middle=$out/middle.jpg
echo "== ffm thumb -y $sample $middle --at 50%"
"$ffm" thumb -y "$sample" "$middle" --at 50%
echo "wrote $middle"

converted=$out/converted.avi
echo "== ffm convert -y $sample $converted --size 180x320 --rotate 1 --qscale 4"
"$ffm" convert -y "$sample" "$converted" --size 180x320 --rotate 1 --qscale 4
echo "== ffm probe $converted"
"$ffm" probe "$converted"
