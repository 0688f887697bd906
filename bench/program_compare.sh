#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tintsort program beside pngquant, whole runs on PNG photos made from the
# samples (each scaled and cropped to 2560x1600):
#   1. time with diffusion on samples/retina (hyperfine), peak memory, PSNR;
#   2. file sizes without diffusion on all four samples, at several deflate levels;
#   3. a batch of 100 pictures, -j 1 against -j on all cores;
#   4. the same batch with one palette for all (--shared) and a given one (--map).
#
#   bench/program_compare.sh [runs]      runs per command, default 5
#
# pngquant runs on one thread (OMP_NUM_THREADS=1), as tintsort works on each
# picture with one.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"

bash "$repo/.ci/install_missing.sh" g++ cmake pkg-config libspng-dev libjpeg62-turbo-dev libexif-dev zlib1g-dev \
  hyperfine imagemagick pngquant python3-pil python3-numpy time

convert=/usr/bin/convert
python=/usr/bin/python3

cmake -S "$repo" -B "$repo/build-compare" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build-compare" -j"$(nproc)" --target tintsort-program >/dev/null
tintsort="$repo/build-compare/tintsort"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
size=2560x1600
for s in retina astronaut chelsea coffee; do
  $convert "$repo/samples/$s.bmp" -resize "$size^" -gravity center -extent "$size" -type TrueColor "$s.png"
done
pq="env OMP_NUM_THREADS=1 pngquant"

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; pngquant $(pngquant --version | cut -d' ' -f1); $($tintsort --version)"

echo
echo "## 1. Whole runs with diffusion, $size retina ($runs runs each)"
# name|command|output file
tools=(
  "tintsort --method oct|$tintsort --method oct --force -o oct.png retina.png|oct.png"
  "tintsort (neu)|$tintsort --force -o neu.png retina.png|neu.png"
  "tintsort (neu) --level 6|$tintsort --level 6 --force -o neu6.png retina.png|neu6.png"
  "tintsort (neu) --level 9|$tintsort --level 9 --force -o neu9.png retina.png|neu9.png"
  "tintsort --method oct --level 9|$tintsort --method oct --level 9 --force -o oct9.png retina.png|oct9.png"
  "pngquant 256|$pq --force --output pq.png 256 retina.png|pq.png"
  "pngquant --speed 10 256|$pq --speed 10 --force --output pq10.png 256 retina.png|pq10.png"
)
: >rows.tsv
for i in "${!tools[@]}"; do
  IFS='|' read -r name command output <<<"${tools[$i]}"
  hyperfine -N --style none -w 1 -r "$runs" --export-json "t$i.json" "$command" >/dev/null
  /usr/bin/time -v -o rss $command >/dev/null
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' rss)
  printf '%s\t%s\t%s\t%s\n' "$name" "$work/t$i.json" "$rss" "$work/$output" >>rows.tsv
done
$python "$repo/bench/compare_table.py" retina.png rows.tsv

echo
echo "## 2. File sizes without diffusion (bytes; ratio to pngquant --nofs)"
echo "| picture | pngquant --nofs | neu level 1 | neu level 6 | neu level 7 | neu level 9 | oct level 7 |"
echo "|---|---|---|---|---|---|---|"
for s in retina astronaut chelsea coffee; do
  $pq --nofs --force --output "pq-$s.png" 256 "$s.png"
  reference=$(stat -c %s "pq-$s.png")
  row="| $s | $reference"
  for variant in "neu 1" "neu 6" "neu 7" "neu 9" "oct 7"; do
    read -r method level <<<"$variant"
    $tintsort --nofs --method "$method" --level "$level" --force -o "n-$s.png" "$s.png"
    bytes=$(stat -c %s "n-$s.png")
    row="$row | $bytes ($(awk -v a="$bytes" -v b="$reference" 'BEGIN { printf "%.3f", a / b }'))"
  done
  echo "$row |"
done
echo
echo "Times without diffusion, retina ($runs runs each):"
hyperfine -N --style basic -w 1 -r "$runs" \
  -n "tintsort --nofs --level 6" "$tintsort --nofs --level 6 --force -o n6.png retina.png" \
  -n "tintsort --nofs (level 7)" "$tintsort --nofs --force -o n7.png retina.png" \
  -n "tintsort --nofs --level 9" "$tintsort --nofs --level 9 --force -o n9.png retina.png" \
  -n "pngquant --nofs 256" "$pq --nofs --force --output pqn.png 256 retina.png" 2>&1 | grep -E '^Benchmark|Time \(mean'

echo
echo "## 3. A batch of 100 pictures (640x400 crops), -j 1 against -j $(nproc)"
mkdir batch
for i in $(seq 0 99); do
  s=(retina astronaut chelsea coffee)
  $convert "${s[$((i % 4))]}.png" -crop "640x400+$(((i / 4) % 5 * 380))+$(((i / 20) * 240))" +repage "batch/p$i.png"
done
# Named once: the runs below write their outputs beside them.
pictures=$(echo batch/p*.png)
hyperfine -N --style basic -w 1 -r "$runs" \
  -n "one at a time (-j 1)" "$tintsort -j 1 --force $pictures" \
  -n "all cores (-j $(nproc))" "$tintsort -j $(nproc) --force $pictures" 2>&1 | grep -E '^Benchmark|Time \(mean|faster'

echo
echo "## 4. Palette control over the same 100 pictures, one at a time (-j 1)"
# Each picture on its own palette is the single-picture cost per pixel plus
# its remap; --shared quantizes all their pixels as one sequence, then remaps;
# --map quantizes nothing.
$tintsort -j 1 --nofs --shared --palette shared.act --force --ext -s.png $pictures
for dither in "" "--nofs"; do
  hyperfine -N --style basic -w 1 -r "$runs" \
    -n "each its own palette $dither" "$tintsort -j 1 $dither --force $pictures" \
    -n "one shared palette $dither" "$tintsort -j 1 $dither --shared --force --ext -s.png $pictures" \
    -n "a given palette (--map) $dither" "$tintsort -j 1 $dither --map shared.act --force $pictures" 2>&1 |
    grep -E '^Benchmark|Time \(mean'
done
