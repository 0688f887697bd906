#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a temporary prefix and runs the installed programs on the
# sample picture, checks the manual pages, runs the README's batch example,
# and builds the Debian package, checks what it holds and runs lintian on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash .ci/install_missing.sh dpkg-dev groff man-db lintian

fail() {
  echo "install check failed: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B build -DTINTSORT_WERROR=ON >/dev/null && cmake --build build -j >/dev/null

# The programs' texts as printf formats, generated from their one definition.
# shellcheck source=/dev/null
. build/program-texts.sh
# What a successful run prints for a label, less its last line break, as $(...) keeps it.
success_output() { printf "$kLoading$banner$kProducing" "$1"; }
palette_file() { printf "$paletteFile" "$1"; }
picture_file() { printf "$pictureFile" "$1"; }

echo "== cmake --install into a temporary prefix"
prefix=$scratch/prefix
cmake --install build --prefix "$prefix" >/dev/null
for f in bin/tintsort-oct bin/tintsort-neu bin/tintsort share/man/man1/tintsort-oct.1.gz share/man/man1/tintsort-neu.1.gz \
         share/man/man1/tintsort.1.gz; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done

# Runs one program on the sample in a fresh directory and checks everything
# a user sees: the three lines, the status and both files.
check_run() {
  local program=$1 label=$2 dir=$3
  mkdir -p "$dir"
  local output status=0
  output=$(cd "$dir" && "$program" "$root/samples/astronaut.bmp") || status=$?
  [ "$status" -eq 0 ] || fail "$program exited with $status"
  [ "$output" = "$(success_output "$label")" ] || fail "$program printed: $output"
  [ "$(stat -c %s "$dir/$(palette_file "$label")")" -eq 768 ] || fail "$program: colour table is not 768 bytes"
  [ "$(stat -c %s "$dir/$(picture_file "$label")")" -eq $((54 + 512 * 512 * 3)) ] || fail "$program: picture has the wrong size"
}
for program in oct:OctQuant neu:NeuQuant; do
  name=${program%%:*}
  label=${program#*:}
  check_run "$prefix/bin/tintsort-$name" "$label" "$scratch/installed-$name"
  check_run "$root/build/tintsort-$name" "$label" "$scratch/built-$name"
  for f in "$(palette_file "$label")" "$(picture_file "$label")"; do
    cmp -s "$scratch/installed-$name/$f" "$scratch/built-$name/$f" || fail "installed tintsort-$name wrote another $f"
  done
done

# The installed tintsort writes what the built one writes.
"$prefix/bin/tintsort" -q -o "$scratch/installed.png" samples/astronaut.bmp || fail "installed tintsort failed"
build/tintsort -q -o "$scratch/built.png" samples/astronaut.bmp || fail "built tintsort failed"
cmp -s "$scratch/installed.png" "$scratch/built.png" || fail "installed tintsort wrote another PNG"

echo "== manual pages"
for page in "$prefix"/share/man/man1/tintsort*.1.gz; do
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || fail "groff on $page: $warnings"
  MANWIDTH=80 man -l "$page" 2>&1 | grep -q '^DIAGNOSTICS' || fail "man -l $page shows no DIAGNOSTICS"
done

echo "== README batch example"
# The first sh block after the marker line, run as it stands with the
# installed programs on PATH.
example=$(bash .ci/readme_block.sh "batch example")
[ -n "$example" ] || fail "README has no batch example"
batch=$scratch/batch
mkdir -p "$batch/pictures/more photos"
cp samples/astronaut.bmp samples/chelsea.bmp "$batch/pictures/"
cp samples/coffee.bmp "$batch/pictures/more photos/coffee 1.bmp"
cp samples/chelsea.bmp "$batch/pictures/more photos/CHELSEA.BMP"  # found in upper case too
head -c 100 samples/coffee.bmp >"$batch/pictures/cut short.bmp"  # loads: the rows read as black
printf 'BM' >"$batch/pictures/broken.bmp"                        # refused: bit count 0
status=0
(cd "$batch" && PATH="$prefix/bin:$PATH" sh -c "$example") || status=$?
[ "$status" -eq 123 ] || fail "batch example exited with $status, not 123 for the one broken picture"
for picture in astronaut.bmp chelsea.bmp "more photos/coffee 1.bmp" "more photos/CHELSEA.BMP" "cut short.bmp"; do
  out=$batch/results/pictures/${picture%.*}
  [ "$(cat "$out/log.txt")" = "$(success_output OctQuant)" ] || fail "batch: no success for $picture"
  (cd "$out" && "$root/build/tintsort-oct" "$batch/pictures/$picture" >/dev/null &&
    cmp -s "$(picture_file OctQuant)" "$out/$(picture_file OctQuant)") || fail "batch: $picture differs from a single run"
done
# The README's way of finding the failed runs.
failed=$(cd "$batch" && grep -rl --include=log.txt '!' results)
[ "$failed" = results/pictures/broken/log.txt ] || fail "batch: failed runs found: $failed"
# The refusal and the message after it, whatever the path: " must be 24 bpp!Cannot open file: ".
grep -qF "${kNot24Bits#*%s}${kCannotOpen%%%s*}" "$batch/$failed" || fail "batch: broken picture not reported"

echo "== Debian package"
rm -f build/*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/tintsort_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for f in ./usr/bin/tintsort-oct ./usr/bin/tintsort-neu ./usr/bin/tintsort \
         ./usr/share/man/man1/tintsort-oct.1.gz ./usr/share/man/man1/tintsort-neu.1.gz ./usr/share/man/man1/tintsort.1.gz \
         ./usr/share/doc/tintsort/copyright ./usr/share/doc/tintsort/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "$deb lacks $f"
done
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "section is not graphics"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libexif12 libjpeg62-turbo libspng0; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# The packaged (stripped) program still writes the same files.
dpkg-deb -x "$deb" "$scratch/deb"
check_run "$scratch/deb/usr/bin/tintsort-oct" OctQuant "$scratch/deb-oct"
cmp -s "$scratch/deb-oct/$(picture_file OctQuant)" "$scratch/built-oct/$(picture_file OctQuant)" ||
  fail "packaged tintsort-oct differs"

echo "== lintian"
# Every package the build makes; any error or warning fails. Info tags are
# shown; one that cannot be fixed is overridden in the package with a reason.
for package in build/*.deb; do
  lintian --fail-on error,warning --display-info --tag-display-limit 0 "$package" ||
    fail "lintian rejects $package"
done
