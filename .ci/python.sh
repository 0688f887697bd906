#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package as its users meet it: installed with pip into a virtual
# environment of Debian's Python and tested against the built library, then
# built as the Debian package python3-tintsort, checked with lintian, and
# tested again as unpacked from that package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash .ci/install_missing.sh python3-numpy python3-pil python3-setuptools python3-wheel python3-venv \
  python3-pytest python3-dask python3-distributed dpkg-dev lintian gcc

fail() {
  echo "python check failed: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B build >/dev/null && cmake --build build -j >/dev/null
export TINTSORT_LIBRARY=$root/build/lib/libtintsort.so.1 TINTSORT_PROGRAMS=$root/build

# pytest from outside the source tree, so that `import tintsort` finds the
# installed package; exit status 5 means no test was collected.
run_tests() {  # run_tests PYTHON DIRECTORY-THE-PACKAGE-IS-IN
  local module status=0
  module=$(cd "$scratch" && "$1" -c 'import tintsort; print(tintsort.__file__)')
  [[ $module == "$2/"* ]] || fail "tintsort imported from $module, not from $2"
  (cd "$scratch" && "$1" -m pytest -q -p no:cacheprovider "$root/python/tests") || status=$?
  [ "$status" -ne 5 ] || fail "no tests were collected"
  [ "$status" -eq 0 ] || fail "pytest exited with $status"
}

echo "== pip install into a virtual environment of /usr/bin/python3"
# Debian's interpreter, which sees Debian's numpy and Pillow; --no-index: the
# dependencies come from those, never from a download.
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
cp -r python "$scratch/source"  # pip's in-tree build leaves files behind
"$scratch/venv/bin/pip" install -q --no-build-isolation --no-index "$scratch/source"
run_tests "$scratch/venv/bin/python" "$scratch/venv"

echo "== Debian package python3-tintsort"
rm -f build/python3-tintsort_*.deb
# Until the library's packages are components too, the Python one is asked
# for by name; once they are, the extra settings change nothing.
(cd build && cpack -G DEB -D CPACK_DEB_COMPONENT_INSTALL=ON -D CPACK_COMPONENTS_ALL=python >/dev/null)
deb=$(ls build/python3-tintsort_*_all.deb)
contents=$(dpkg-deb -c "$deb")
site=./usr/lib/python3/dist-packages
for f in $site/tintsort/__init__.py $site/tintsort/_calls.py $site/tintsort/py.typed \
         "$site/tintsort-$(dpkg-deb -f "$deb" Version).dist-info/METADATA" \
         ./usr/share/doc/python3-tintsort/copyright ./usr/share/doc/python3-tintsort/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "$deb lacks $f"
done
! grep -q -e __pycache__ -e '\.pyc$' <<<"$contents" || fail "$deb holds byte-compiled files"
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = all ] || fail "architecture is not all"
[ "$(dpkg-deb -f "$deb" Section)" = python ] || fail "section is not python"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libtintsort1 python3-numpy python3-pil; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
lintian --fail-on error,warning,info --tag-display-limit 0 -I "$deb" || fail "lintian found the above in $deb"

echo "== tests of the package as unpacked from $deb"
dpkg-deb -x "$deb" "$scratch/deb"
PYTHONPATH=$scratch/deb/usr/lib/python3/dist-packages run_tests /usr/bin/python3 "$scratch/deb"
