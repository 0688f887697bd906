#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures of the quality benchmark, from Debian's wallpaper packages and
# made here, so that anyone can rerun it:
#
#   bench/quality_pictures.sh DIR     DIR/photos (links) and DIR/synthetic
#
# The photographs are full-resolution (2 to 20 million pixels): skies, a
# night sky, sunsets, bokeh, foliage and a saturated flower.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: quality_pictures.sh DIR}"

bash "$repo/.ci/install_missing.sh" mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 \
  fonts-dejavu-core python3-pil python3-numpy python3-scipy python3-skimage python3-matplotlib pngquant

backgrounds=/usr/share/backgrounds
photos=(
  Bridge_by_Sander_Klootwijk.jpg         # sky through cables
  Dragonfly_by_Bolly.jpg                 # foliage against a blue sky
  Kleiber_by_Lukas_Baubkus.jpg           # bokeh
  sunset_by_Aitzol_Berasategi.jpg        # sunset, flare
  seeding_by_Clements_Engelhardt.jpg     # backlit seed heads, bokeh
  Infinite-Sea_by_Aury88.jpg             # night sky
  mate/nature/Storm.jpg                  # dark clouds
  mate/nature/Garden.jpg                 # saturated red flower
)
mkdir -p "$dir/photos" "$dir/synthetic"
for photo in "${photos[@]}"; do
  ln -sf "$backgrounds/$photo" "$dir/photos/$(basename "$photo")"
done
/usr/bin/python3 "$repo/bench/synthetic_pictures.py" "$dir/synthetic" "$backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
