#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing step: builds the libFuzzer targets with clang, runs them all at once for a
# bounded time from the committed seeds and the BMP Suite, then runs both
# programs under valgrind on the seeds and the suite's 24-bit files. Any crash,
# leak, hang, sanitizer report or failed harness check fails the step.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

bash .ci/install_missing.sh g++ clang libclang-rt-14-dev cmake valgrind pkg-config libspng-dev libjpeg62-turbo-dev libexif-dev zlib1g-dev

echo "== fuzzing, ${seconds} s per target"
fuzz_build=build-fuzz
targets=(fuzz_load fuzz_pipeline_oct fuzz_pipeline_neu fuzz_decode)
pids=()
cmake -S . -B "$fuzz_build" -DCMAKE_CXX_COMPILER=clang++ -DTINTSORT_FUZZ=ON -DTINTSORT_WERROR=ON
cmake --build "$fuzz_build" -j"$(nproc)" --target "${targets[@]}"
mkdir -p "$fuzz_build/artifacts"
# All targets at once, each on one processor for the same time.
for t in "${targets[@]}"; do
  # New inputs go to the first directory; the seeds and the suite stay as committed.
  mkdir -p "$fuzz_build/corpus/$t"
  "$fuzz_build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$fuzz_build/artifacts/$t-" "$fuzz_build/corpus/$t" fuzz/corpus fuzz/corpus_decode tests/bmpsuite \
    >"$fuzz_build/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  echo "-- $t"
  log="$fuzz_build/$t.log"
  if ! wait "${pids[$i]}"; then
    tail -n 80 "$log"
    echo "$t failed; the input is in $fuzz_build/artifacts/"
    failed=1
  else
    grep -E '^Done|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
  fi
done
[ "$failed" -eq 0 ] || exit 1

echo "== both programs under valgrind"
cmake -S . -B build -DTINTSORT_WERROR=ON
cmake --build build -j"$(nproc)" --target tintsort-oct tintsort-neu
programs=("$PWD/build/tintsort-oct" "$PWD/build/tintsort-neu")
inputs=("$PWD"/fuzz/corpus/* "$PWD"/tests/bmpsuite/g/rgb24*.bmp "$PWD"/tests/bmpsuite/q/rgb24*.bmp
        "$PWD/tests/bmpsuite/b/reallybig.bmp")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export work
# One program on one input under valgrind, in a directory of its own.
# 0 and 1 are the programs' own statuses; anything else is valgrind's or a signal.
check_one() {
  local program=$1 input=$2 status=0
  local dir
  dir=$(mktemp -d -p "$work")
  (cd "$dir" && valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible "$program" "$input" >/dev/null) || status=$?
  if [ "$status" -gt 1 ]; then
    echo "valgrind: $(basename "$program") $input: status $status"
    return 1
  fi
}
export -f check_one
failed=0
for program in "${programs[@]}"; do
  for input in "${inputs[@]}"; do printf '%s\0' "$program" "$input"; done
done | xargs -0 -n 2 -P "$(nproc)" bash -c 'check_one "$@"' check_one || failed=1
echo "valgrind: ${#programs[@]} programs x ${#inputs[@]} inputs"
exit "$failed"
