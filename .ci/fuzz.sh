#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing step: builds the libFuzzer targets with clang, runs each for a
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
cmake -S . -B "$fuzz_build" -DCMAKE_CXX_COMPILER=clang++ -DTINTSORT_FUZZ=ON -DTINTSORT_WERROR=ON
cmake --build "$fuzz_build" -j2 --target "${targets[@]}"
mkdir -p "$fuzz_build/artifacts"
for t in "${targets[@]}"; do
  echo "-- $t"
  # New inputs go to the first directory; the seeds and the suite stay as committed.
  mkdir -p "$fuzz_build/corpus/$t"
  log="$fuzz_build/$t.log"
  if ! "$fuzz_build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$fuzz_build/artifacts/$t-" "$fuzz_build/corpus/$t" fuzz/corpus fuzz/corpus_decode tests/bmpsuite \
      >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "$t failed; the input is in $fuzz_build/artifacts/"
    exit 1
  fi
  grep -E '^Done|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
done

echo "== both programs under valgrind"
cmake -S . -B build -DTINTSORT_WERROR=ON
cmake --build build -j2 --target tintsort-oct tintsort-neu
programs=("$PWD/build/tintsort-oct" "$PWD/build/tintsort-neu")
inputs=("$PWD"/fuzz/corpus/* "$PWD"/tests/bmpsuite/g/rgb24*.bmp "$PWD"/tests/bmpsuite/q/rgb24*.bmp
        "$PWD/tests/bmpsuite/b/reallybig.bmp")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for program in "${programs[@]}"; do
  for input in "${inputs[@]}"; do
    status=0
    (cd "$work" && valgrind -q --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect,possible "$program" "$input" >/dev/null) || status=$?
    # 0 and 1 are the programs' own statuses; anything else is valgrind's or a signal.
    if [ "$status" -gt 1 ]; then
      echo "valgrind: $(basename "$program") $input: status $status"
      failed=1
    fi
  done
done
echo "valgrind: ${#programs[@]} programs x ${#inputs[@]} inputs"
exit "$failed"
