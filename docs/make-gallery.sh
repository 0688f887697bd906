#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the README's pictures in docs/gallery/: the sample photograph, both
# programs' results and both palettes as 16 x 16 swatch grids.
#
# Usage: docs/make-gallery.sh [BUILD_DIR]   (default: build; built if needed)
# Needs ImageMagick's convert; set CONVERT to use another one than /usr/bin/convert.
#
# The pictures are shown at half size by point sampling (every second pixel of
# every second row), so each one still holds only its palette's colours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
convert=${CONVERT:-/usr/bin/convert}
sample=samples/astronaut.bmp
out=docs/gallery

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j --target tintsort-oct tintsort-neu >/dev/null
build=$(cd "$build" && pwd)
sample=$PWD/$sample

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -strip leaves no time stamps, so an unchanged picture remakes the same bytes.
png() {
  local target=$1
  shift
  "$convert" "$@" -strip "$target"
}

# A 16 x 16 grid of swatches, each with a one-pixel white line on its right
# and bottom edges.
swatch=16
size=$((16 * swatch))
grid=
for ((i = 1; i <= 16; ++i)); do
  at=$((i * swatch - 1))
  grid+="line $at,0 $at,$((size - 1)) line 0,$at $((size - 1)),$at "
done

mkdir -p "$out"
png "$out/astronaut.png" "$sample" -sample 50%
for program in oct:OctQuant neu:NeuQuant; do
  name=${program%%:*}
  label=${program#*:}
  (cd "$work" && "$build/tintsort-$name" "$sample" >/dev/null)
  png "PNG8:$out/astronaut-$name.png" "$work/!$label!.bmp" -sample 50%
  # PNG8 is lossless here: the mapped picture holds at most 256 colours. The
  # palette grid adds white to them, so it is left to the default type.
  # The colour table is 256 red-green-blue triples: read it as a 16 x 16
  # picture, entry 0 at the top left, and draw each entry as one cell.
  png "$out/palette-$name.png" -size 16x16 -depth 8 "rgb:$work/!$label!.act" \
    -sample "${size}x${size}" +antialias -fill white -draw "$grid"
done
ls -l "$out"
