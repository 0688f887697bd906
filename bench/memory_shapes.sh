#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of both programs by picture shape: a square picture against a
# one-row and a one-column picture of the same pixel count (max RSS from
# /usr/bin/time -v). Rows longer than an I/O block move in pieces, so the
# bytes per pixel should not depend on the shape.
#
#   bench/memory_shapes.sh [side] [pixels]
#
# side: the square is side x side, default 4096. pixels: the one-row picture
# is pixels x 1 and the one-column picture 1 x pixels, default side x side.
# The largest pictures the programs take: bench/memory_shapes.sh 26754 715827882
# (about 24 GB of memory and 8 GB of disk, a few minutes per run).
#
# The pixels are samples/retina.bmp tiled (bench/shape_picture.py), in the
# same order in memory for every shape, so the quantizers do the same work.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
side="${1:-4096}"
pixels="${2:-$((side * side))}"

bash "$repo/.ci/install_missing.sh" g++ cmake python3 time
python=/usr/bin/python3  # Debian's: another python3 may come first on PATH

cmake -S "$repo" -B "$repo/build-memory" -DCMAKE_BUILD_TYPE=Release -DTINTSORT_TESTS=OFF >/dev/null
cmake --build "$repo/build-memory" -j2 --target tintsort-oct tintsort-neu >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GB"
echo
echo "| shape | pixels | program | peak memory (MB) | bytes per pixel | wall time (s) |"
echo "|---|---|---|---|---|---|"
for shape in "${side}x${side}" "${pixels}x1" "1x${pixels}"; do
  width=${shape%x*}
  height=${shape#*x}
  "$python" "$repo/bench/shape_picture.py" "$repo/samples/retina.bmp" "$side" "$width" "$height" in.bmp
  for program in oct neu; do
    /usr/bin/time -v -o rss "$repo/build-memory/tintsort-$program" in.bmp >log.txt
    if [ "$(cat log.txt)" != "$(printf 'Loading bitmap...\nColor quantization using %sQuant...\nProduce output file...' "${program^}")" ]; then
      echo "tintsort-$program failed on $shape:" && cat log.txt && exit 1
    fi
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' rss)
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' rss)
    "$python" -c "
import sys
kb, count, wall = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
seconds = sum(float(p) * 60 ** i for i, p in enumerate(reversed(wall.split(':'))))
print(f'| {sys.argv[4]} | {count} | tintsort-{sys.argv[5]} | {kb * 1024 / 1e6:.1f} | {kb * 1024 / count:.2f} | {seconds:.2f} |')
" "$kb" $((width * height)) "$wall" "$shape" "$program"
  done
  mv '!OctQuant!.act' "oct-$shape.act"
  mv '!NeuQuant!.act' "neu-$shape.act"
  rm -f in.bmp '!OctQuant!.bmp' '!NeuQuant!.bmp'
done

# The same pixels in any shape must give the same palette.
if [ "$pixels" -eq $((side * side)) ]; then
  for program in oct neu; do
    for shape in "${pixels}x1" "1x${pixels}"; do
      cmp -s "$program-${side}x${side}.act" "$program-$shape.act" ||
        { echo "tintsort-$program: the $shape palette differs from the square's" && exit 1; }
    done
  done
fi
