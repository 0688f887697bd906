#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process comparison with the peers on two large pictures made from
# samples/retina.bmp: wall time (hyperfine), peak memory (max RSS from
# /usr/bin/time -v) and PSNR of each output against its input.
#
#   bench/compare.sh [runs]      runs per tool and picture, default 5
#
# Every tool runs single-threaded except the lines marked "default threads":
# ImageMagick and pngquant (OpenMP, all cores unless OMP_NUM_THREADS says
# otherwise) are measured both ways.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"

bash "$repo/.ci/install_missing.sh" g++ cmake hyperfine imagemagick pngquant python3-pil python3-numpy time

# Debian's own binaries: a convert or python3 earlier on PATH may be another one.
convert=/usr/bin/convert
python=/usr/bin/python3

cmake -S "$repo" -B "$repo/build-compare" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build-compare" -j2 --target tintsort-oct tintsort-neu >/dev/null
oct="$repo/build-compare/tintsort-oct"
neu="$repo/build-compare/tintsort-neu"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

pillow() {  # pillow METHOD IN OUT
  echo "$python -c \"from PIL import Image; Image.open('$2').quantize(256, method=Image.Quantize.$1, dither=Image.Dither.NONE).save('$3')\""
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $($convert -version | head -1 | cut -d' ' -f2-3); pngquant $(pngquant --version | cut -d' ' -f1); Pillow $($python -c 'import PIL; print(PIL.__version__)')"
for size in 2560x1600 5120x2880; do
  in="$work/in-$size.bmp"
  $convert "$repo/samples/retina.bmp" -resize "$size^" -gravity center -extent "$size" -type TrueColor "BMP3:$in"
  $convert "$in" "$work/in-$size.png"
  # name|command|output file
  tools=(
    "tintsort-oct|$oct $in|$work/!OctQuant!.bmp"
    "tintsort-neu|$neu $in|$work/!NeuQuant!.bmp"
    "ImageMagick (1 thread)|$convert $in -limit thread 1 +dither -colors 256 $work/im1.bmp|$work/im1.bmp"
    "ImageMagick (default threads)|$convert $in +dither -colors 256 $work/im.bmp|$work/im.bmp"
    "pngquant --nofs (1 thread)|env OMP_NUM_THREADS=1 pngquant --nofs --force --output $work/pq1.png 256 $work/in-$size.png|$work/pq1.png"
    "pngquant --nofs (default threads)|pngquant --nofs --force --output $work/pq.png 256 $work/in-$size.png|$work/pq.png"
    "Pillow FASTOCTREE|$(pillow FASTOCTREE "$in" "$work/fo.bmp")|$work/fo.bmp"
    "Pillow MEDIANCUT|$(pillow MEDIANCUT "$in" "$work/mc.bmp")|$work/mc.bmp"
  )
  : >"$work/rows.tsv"
  for i in "${!tools[@]}"; do
    IFS='|' read -r name command output <<<"${tools[$i]}"
    hyperfine -N --style none -w 1 -r "$runs" --export-json "$work/t$i.json" "$command" >/dev/null 2>&1 \
      || hyperfine --style none -w 1 -r "$runs" --export-json "$work/t$i.json" "$command" >/dev/null
    /usr/bin/time -v -o "$work/rss" bash -c "$command" >/dev/null
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/rss")
    printf '%s\t%s\t%s\t%s\n' "$name" "$work/t$i.json" "$rss" "$output" >>"$work/rows.tsv"
  done
  echo
  echo "## $size (${runs} runs each)"
  $python "$repo/bench/compare_table.py" "$in" "$work/rows.tsv"
done
