#!/usr/bin/env bash
# The test suite on a build without the vector paths: the programs' sample
# fingerprints then show that both builds write the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build-vector-off -DTINTSORT_VECTOR=OFF
cmake --build build-vector-off -j
ctest --test-dir build-vector-off --output-on-failure --no-tests=error
