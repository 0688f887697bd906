#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when the checkout holds a change or a file git does not ignore:
# tests and builds write under build directories only, so after them a fresh
# clone must still be clean.
set -euo pipefail
cd "$(dirname "$0")/.."
changes=$(git status --porcelain)
if [ -n "$changes" ]; then
  echo "the checkout is no longer clean:" >&2
  echo "$changes" >&2
  exit 1
fi
echo "  git status --porcelain: clean"
