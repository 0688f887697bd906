#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The output of both programs is a pure function of the input file: builds with
# other compilers, optimisation levels, vector paths, word sizes, byte orders,
# operating systems and WebAssembly (with SIMD128 and without, run by Node)
# must write the same bytes. So must the library's calls, which
# tintsort-library-check makes on the same files, and the PNG program's files
# in the native builds (a "-" in the table where a build has no such program). This builds the three
# several ways at once, runs every build on the sample photographs and on
# generated edge-case files (as many runs at a time as there are processors),
# and fails unless every build printed the same standard output, exited with
# the same status and wrote byte-identical files.
#
# Work files go to build-determinism/ (or the directory given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${1:-$root/build-determinism}
start=$SECONDS

bash .ci/install_missing.sh g++ clang cmake make python3 qemu-user g++-i686-linux-gnu g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-mingw-w64-x86-64 wine wine64 emscripten

# Emscripten's tools find their Node modules here; its programs read their
# .wasm with Node's own file calls, which its fetch would replace.
export NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch

# Wine runs headless in a prefix of its own, silent about itself.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
unset DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# name | how to run a program of it ("-" runs it directly) | CMake arguments,
# separated by ";". The first build is the reference the others must match.
toolchains=$root/cmake/toolchains
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"
builds=(
  "gcc-O3|-|-DCMAKE_CXX_COMPILER=g++;-DCMAKE_CXX_FLAGS_RELEASE=-O3"
  "gcc-O0|-|-DCMAKE_CXX_COMPILER=g++;-DCMAKE_CXX_FLAGS_RELEASE=-O0"
  "clang-O2|-|-DCMAKE_CXX_COMPILER=clang++;-DCMAKE_CXX_FLAGS_RELEASE=-O2"
  "plain-O3|-|-DCMAKE_CXX_COMPILER=g++;-DCMAKE_CXX_FLAGS_RELEASE=-O3;-DTINTSORT_VECTOR=OFF"
  "native|-|-DCMAKE_CXX_COMPILER=g++;-DCMAKE_CXX_FLAGS_RELEASE=-O2 -march=native"
  "i686|-|-DCMAKE_TOOLCHAIN_FILE=$toolchains/i686-linux-gnu.cmake"
  "aarch64|qemu-aarch64|-DCMAKE_TOOLCHAIN_FILE=$toolchains/aarch64-linux-gnu.cmake"
  "s390x|qemu-s390x|-DCMAKE_TOOLCHAIN_FILE=$toolchains/s390x-linux-gnu.cmake"
  "win64|wine|-DCMAKE_TOOLCHAIN_FILE=$toolchains/x86_64-w64-mingw32.cmake"
  "wasm-simd|node|-DCMAKE_TOOLCHAIN_FILE=$toolchains/wasm32-simd128.cmake"
  "wasm|node|-DCMAKE_TOOLCHAIN_FILE=$toolchains/wasm32-scalar.cmake"
  # Undefined behaviour or a bad memory access on any input aborts the run.
  "sanitized|-|-DCMAKE_CXX_COMPILER=g++;-DCMAKE_CXX_FLAGS_RELEASE=-O1;-DCMAKE_CXX_FLAGS=$sanitizers;-DCMAKE_EXE_LINKER_FLAGS=$sanitizers"
)

# These builds differ from the reference only in flags on its own platform:
# they build the programs compared. The others build every target,
# so that each compiler and platform compiles all of it, warnings as errors.
programs_only=" gcc-O3 gcc-O0 plain-O3 native sanitized "

rm -rf "$work/runs" "$work/inputs"
mkdir -p "$work/inputs"

# Configures and builds one entry of the table. Run by make under one job
# server for all the builds, so that together they use the processors once.
build_one() {
  local name runner args argv targets=()
  IFS='|' read -r name runner args <<<"$1"
  IFS=';' read -ra argv <<<"$args"
  if [[ $programs_only == *" $name "* ]]; then targets=(tintsort-oct tintsort-neu tintsort-program tintsort-library-check); fi
  local dir=$work/$name
  if ! { cmake -G "Unix Makefiles" -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTINTSORT_TESTS=OFF \
           -DTINTSORT_LIBRARY_CHECK=ON -DTINTSORT_WERROR=ON "${argv[@]}" && make -C "$dir" "${targets[@]}"; } >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    echo "determinism: build $name failed"
    return 1
  fi
  printf '  %-9s built in %s\n' "$name" "$dir"
}
export -f build_one
export root work programs_only

echo "== determinism: building ${#builds[@]} configurations, $(nproc) jobs at a time"
builds_start=$SECONDS
{
  echo "SHELL := /bin/bash"
  printf '.PHONY: all'
  for entry in "${builds[@]}"; do printf ' %s' "${entry%%|*}"; done
  printf '\nall:'
  for entry in "${builds[@]}"; do printf ' %s' "${entry%%|*}"; done
  printf '\n'
  for entry in "${builds[@]}"; do printf '%s:\n\t+@build_one '"'"'%s'"'"'\n' "${entry%%|*}" "$entry"; done
} >"$work/builds.mk"
make -s -k -j"$(nproc)" -f "$work/builds.mk"
echo "  builds took $((SECONDS - builds_start)) s"

/usr/bin/python3 "$root/.ci/edge_pictures.py" "$work/inputs"
cp "$root"/samples/*.bmp "$work/inputs/"
mkdir -p "$work/inputs/a_directory.bmp"
# Every input is run as ../../../inputs/NAME from the same depth, so the path
# the programs print is the same for every build. "missing" names no file and
# "no_argument" runs without one.
inputs=()
for f in "$work"/inputs/*.bmp; do inputs+=("$(basename "$f" .bmp)"); done
inputs+=(missing no_argument)

# Runs one program of one build on one input in a fresh directory and leaves
# stdout, status and the written files there.
run_case() {
  local name=$1 runner=$2 program=$3 input=$4
  local dir=$work/runs/$name/$program-$input
  local cmd=("$work/$name/tintsort-$program")
  # The PNG program: only native builds have it (it needs the system's
  # libspng, libjpeg and zlib); it writes its file where the others do.
  if [ "$program" = png ]; then
    if [ "$runner" != - ] || [ ! -x "$work/$name/tintsort" ]; then
      rm -rf "$dir" && mkdir -p "$dir" && echo absent >"$dir/fingerprint"
      return
    fi
    cmd=("$work/$name/tintsort" -q -j 1 -o '!tintsort!.png')
  fi
  if [ "$runner" = wine ]; then cmd=("${cmd[0]}.exe"); fi
  if [ "$runner" = node ]; then cmd=("${cmd[0]}.js"); fi
  if [ "$input" != no_argument ]; then cmd+=("../../../inputs/$input.bmp"); fi
  if [ "$runner" != - ]; then cmd=("$runner" "${cmd[@]}"); fi
  local status try
  # Wine's own server sometimes drops a connection ("wine client error"),
  # which ends the run before the program starts, or ends it with status 1
  # and no output at all, where every program compared prints something:
  # such a run is made again (a fault of the program's own stays in all three).
  for try in 1 2 3; do
    rm -rf "$dir" && mkdir -p "$dir"
    status=0
    (cd "$dir" && "${cmd[@]}" >stdout 2>stderr) || status=$?
    if [ "$runner" != wine ]; then break; fi
    if ! grep -q '^wine client error' "$dir/stderr" && [ -s "$dir/stdout" -o -s "$dir/stderr" ]; then break; fi
    echo "determinism: $name/$program-$input: wine failed to run it (try $try): $(head -1 "$dir/stderr")"
  done
  echo "$status" >"$dir/status"
  # The Windows C runtime writes text-mode standard output with CR LF line
  # ends: compare the text, not the platform's line-end convention.
  if [ "$runner" = wine ]; then sed -i 's/\r$//' "$dir/stdout"; fi
  fingerprint "$dir" >"$dir/fingerprint"
}

# One line naming every file of a run with its checksum: equal lines, equal
# runs. Each run leaves its own, for the table to compare.
fingerprint() {
  (cd "$1" && for f in stdout status '!'*; do
    if [ -e "$f" ]; then printf '%s:%s ' "$f" "$(md5sum <"$f" | cut -c1-12)"; fi
  done)
}

# The first start of wine fills its prefix: do it here, outside the runs.
wine wineboot --init >/dev/null 2>&1 || true
# The Windows build is always built with warnings as errors; where wine cannot
# start a program at all, its runs are left out, and this says so.
# (The usage run exits with 1, so its output is taken before it is looked at.)
# The programs' texts as printf formats, generated from their one definition.
# shellcheck source=/dev/null
. "$work/${builds[0]%%|*}/program-texts.sh"
usage=$(wine "$work/win64/tintsort-oct.exe" 2>/dev/null || true)
if ! printf '%s\n' "$usage" | tr -d '\r' | grep -qxF "$(printf "$kUsage")"; then
  echo "determinism: wine cannot run programs here: the win64 build is built but not compared"
  kept=()
  for entry in "${builds[@]}"; do [ "${entry%%|*}" = win64 ] || kept+=("$entry"); done
  builds=("${kept[@]}")
fi
programs=(oct neu library-check png)
echo "== determinism: running ${#builds[@]} builds x ${#programs[@]} programs x ${#inputs[@]} inputs, $(nproc) at a time"
runs_start=$SECONDS
export -f run_case fingerprint
# The longest runs first (the emulated builds', the largest pictures', the
# library's calls), so that on many processors none is left alone at the end.
largest_first=()
for f in $(ls -Sd "$work"/inputs/*.bmp); do largest_first+=("$(basename "$f" .bmp)"); done
largest_first+=(missing no_argument)
for emulated in yes no; do
  for input in "${largest_first[@]}"; do
    for entry in "${builds[@]}"; do
      IFS='|' read -r name runner _ <<<"$entry"
      if [ "$emulated" = yes ] && [ "$runner" = - ]; then continue; fi
      if [ "$emulated" = no ] && [ "$runner" != - ]; then continue; fi
      for ((p = ${#programs[@]} - 1; p >= 0; p--)); do printf '%s\0' "$name" "$runner" "${programs[p]}" "$input"; done
    done
  done
done | xargs -0 -n 4 -P "$(nproc)" bash -c 'run_case "$@"' run_case
echo "  runs took $((SECONDS - runs_start)) s"

# The table: one row per program and input, one column per build; "same" when
# the run matches the reference build's, "DIFF" when it does not.
names=()
for entry in "${builds[@]}"; do names+=("${entry%%|*}"); done
reference=${names[0]}
printf '\n%-40s %-8s' "program input" "status"
printf ' %-9s' "${names[@]}"
printf '\n'
failures=()
for program in "${programs[@]}"; do
  for input in "${inputs[@]}"; do
    ref=$work/runs/$reference/$program-$input
    printf '%-40s %-8s' "$program $input" "$(cat "$ref/status")"
    want=$(<"$ref/fingerprint")
    for name in "${names[@]}"; do
      got=$(<"$work/runs/$name/$program-$input/fingerprint")
      if [ "$got" = absent ]; then
        printf ' %-9s' -
      elif [ "$got" = "$want" ]; then
        printf ' %-9s' same
      else
        printf ' %-9s' DIFF
        failures+=("$name/$program-$input")
      fi
    done
    printf '\n'
  done
done

if [ ${#failures[@]} -gt 0 ]; then
  echo
  echo "determinism: ${#failures[@]} runs differ from the $reference build:"
  for f in "${failures[@]}"; do
    run=$work/runs/$f
    ref=$work/runs/$reference/${f#*/}
    echo "-- $f"
    for file in stdout status $( (ls -A "$ref"; ls -A "$run") | grep '^!' | sort -u); do
      if [ -e "$ref/$file" ] || [ -e "$run/$file" ]; then
        if [ ! -e "$run/$file" ]; then echo "   $file: not written"
        elif [ ! -e "$ref/$file" ]; then echo "   $file: written, the reference wrote none"
        elif ! cmp -s "$ref/$file" "$run/$file"; then
          first=$(cmp "$ref/$file" "$run/$file" 2>&1 | grep -o 'byte [0-9]*' | head -1 || true)
          echo "   $file: $(stat -c %s "$ref/$file") bytes against $(stat -c %s "$run/$file"), first difference at ${first:-the end}"
          case $file in stdout | status) diff "$ref/$file" "$run/$file" | head -6 | sed 's/^/     /' ;; esac
          if [ "$file" = status ] && [ -s "$run/stderr" ]; then head -6 "$run/stderr" | sed 's/^/     stderr: /'; fi
        fi
      fi
    done
  done
  exit 1
fi
echo
echo "determinism: all ${#names[@]} builds agree on ${#inputs[@]} inputs ($((SECONDS - start)) s)"
