#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the first code block after the README line `<!-- NAME -->`, the
# lines CI runs as they stand:  .ci/readme_block.sh NAME [README]
set -euo pipefail
awk -v marker="<!-- $1 -->" '$0 == marker { marked = 1; next }
               marked && /^```/ { if (inside) exit; inside = 1; next }
               inside { print }' "${2:-README.md}"
