#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library as its users meet it: installed into a temporary prefix (also
# by the README's lines, from a fresh clone) and unpacked from its Debian
# packages, the example C program is built against it with -std=c99 -Wall
# -Wextra -Werror, through pkg-config and through find_package, linked shared
# and static, and must write the palettes the programs write for the sample
# picture.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash .ci/install_missing.sh gcc pkg-config dpkg-dev

fail() {
  echo "library package check failed: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sample=$root/samples/astronaut.bmp

cmake -S . -B build >/dev/null && cmake --build build -j >/dev/null

# The programs' palettes, the reference.
for program in oct:OctQuant neu:NeuQuant; do
  mkdir -p "$scratch/programs-${program%%:*}"
  (cd "$scratch/programs-${program%%:*}" && "$root/build/tintsort-${program%%:*}" "$sample" >/dev/null)
  cp "$scratch/programs-${program%%:*}/!${program#*:}!.act" "$scratch/${program%%:*}.act"
done

# Builds the example four ways against the library under `usr` and runs
# each build on the sample with both methods.
check_prefix() {
  local usr=$1 name=$2
  local libdir
  libdir=$(dirname "$(find "$usr" -name tintsort.pc | head -n 1)")/..
  [ -f "$libdir/libtintsort.so" ] || fail "$name: no libtintsort.so beside tintsort.pc"
  local out=$scratch/$name
  mkdir -p "$out"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  local cflags="-std=c99 -Wall -Wextra -Werror"
  # shellcheck disable=SC2046,SC2086
  cc $cflags "$root/examples/palette.c" $(pkg-config --cflags --libs tintsort) -o "$out/pkgconfig-shared"
  # shellcheck disable=SC2046,SC2086
  cc $cflags "$root/examples/palette.c" $(pkg-config --cflags tintsort) "$libdir/libtintsort.a" \
    $(pkg-config --static --libs-only-other tintsort) $(pkg-config --static --libs-only-l tintsort | sed 's/-ltintsort\b//') \
    -o "$out/pkgconfig-static"
  for linkage in OFF ON; do
    cmake -S "$root/examples" -B "$out/cmake-$linkage" -DCMAKE_PREFIX_PATH="$usr" -DTINTSORT_STATIC=$linkage >/dev/null
    cmake --build "$out/cmake-$linkage" >/dev/null
    cp "$out/cmake-$linkage/palette" "$out/find-package-$linkage"
  done
  ! ldd "$out/pkgconfig-static" | grep -q libtintsort || fail "$name: the static build links the shared library"
  ! ldd "$out/find-package-ON" | grep -q libtintsort || fail "$name: find_package's static target links the shared library"
  for build in pkgconfig-shared pkgconfig-static find-package-OFF find-package-ON; do
    for method in oct neu; do
      LD_LIBRARY_PATH=$libdir "$out/$build" "$method" "$sample" "$out/$build-$method.act" >/dev/null ||
        fail "$name: $build $method failed"
      cmp -s "$out/$build-$method.act" "$scratch/$method.act" || fail "$name: $build $method wrote another palette"
    done
  done
  echo "  $name: 4 builds x 2 methods give the programs' palettes"
}

echo "== the library installed into a temporary prefix"
cmake --install build --prefix "$scratch/prefix" >/dev/null
check_prefix "$scratch/prefix" installed

echo "== the README's lines for a prefix of one's own, from a fresh clone"
# As a user runs them: the README's build, then its lines, HOME in the scratch
# directory; both palettes must be the programs'. The build leaves out the
# tests and benchmarks, which install nothing: the first stage builds those
# from the checkout.
git clone -q "$root" "$scratch/clone"
example=$(bash .ci/readme_block.sh "prefix example" "$scratch/clone/README.md")
[ -n "$example" ] || fail "README has no prefix example"
(cd "$scratch/clone" && cmake -S . -B build -DTINTSORT_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null &&
  cmake --build build -j"$(nproc)" >/dev/null &&
  HOME=$scratch/home sh -e -c "$example" >/dev/null) || fail "the README's prefix lines failed"
for method in neu oct; do
  cmp -s "$scratch/clone/build/astronaut-$method.act" "$scratch/$method.act" ||
    fail "the README's prefix lines wrote another $method palette"
done
echo "  from a fresh clone: installed, built against with pkg-config and find_package, both run"

echo "== the library from its Debian packages"
rm -f build/*.deb
(cd build && cpack -G DEB >/dev/null)
for package in build/libtintsort1_*.deb build/libtintsort-dev_*.deb; do
  dpkg-deb -x "$package" "$scratch/deb"
done
check_prefix "$scratch/deb/usr" packaged
[ "$(dpkg-deb -f build/libtintsort1_*.deb Section)" = libs ] || fail "libtintsort1 is not in section libs"
dpkg-deb -f build/libtintsort-dev_*.deb Depends | grep -q "libtintsort1 (= " || fail "libtintsort-dev does not depend on libtintsort1"
