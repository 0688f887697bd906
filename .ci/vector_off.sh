#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test suite on a build without the vector paths: the programs' sample
# fingerprints then show that both builds write the same bytes. The Google
# benchmarks, which no test runs, are left out (the determinism harness
# builds them without the vector paths).
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install_missing.sh g++ cmake libgtest-dev

cmake -S . -B build-vector-off -DTINTSORT_VECTOR=OFF -DTINTSORT_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build build-vector-off -j"$(nproc)"
ctest --test-dir build-vector-off -j"$(nproc)" --output-on-failure --no-tests=error
