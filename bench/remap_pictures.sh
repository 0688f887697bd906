#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The photographs of the remap benchmark (bench_remap --pictures DIR), from
# Debian's wallpaper packages, as 24-bit BMP files:
#
#   bench/remap_pictures.sh DIR     DIR/*.bmp, 2560x1600 and 5120x2880
#
# Each is scaled down (never up) to cover its size and cut to the middle, as
# a picture program fits a photograph to a screen; a photograph too small for
# a size is left out of it.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: remap_pictures.sh DIR}"

bash "$repo/.ci/install_missing.sh" mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 python3-pil

mkdir -p "$dir"
/usr/bin/python3 - "$dir" <<'EOF'
import os
import sys

from PIL import Image

backgrounds = "/usr/share/backgrounds"
photos = [
    "Bridge_by_Sander_Klootwijk.jpg",            # sky through cables
    "Dragonfly_by_Bolly.jpg",                    # foliage against a blue sky
    "Kleiber_by_Lukas_Baubkus.jpg",              # bokeh
    "sunset_by_Aitzol_Berasategi.jpg",           # sunset, flare
    "seeding_by_Clements_Engelhardt.jpg",        # backlit seed heads
    "Infinite-Sea_by_Aury88.jpg",                # night sky
    "Wine_by_Jakkub_Mede.jpg",                   # glass and dark wood
    "greentock_by_Peter_Nerlich.jpg",            # green leaves
    "picosdeeuropa_by_Aitzol_Berasategi.jpg",    # mountains
    "Painting-Colors_by__herobrine7gamer.jpg",   # saturated paint
    "umang_by_Abhishek_Mudgal.jpg",              # city at night
    "mate/nature/Garden.jpg",                    # saturated red flower
    "mate/nature/LadyBird.jpg",                  # insect on a leaf
    "mate/abstract/Elephants_5640x3172.jpg",     # animals, dust
]
sizes = [(2560, 1600), (5120, 2880)]
for photo in photos:
    source = Image.open(os.path.join(backgrounds, photo)).convert("RGB")
    for width, height in sizes:
        factor = max(width / source.width, height / source.height)
        if factor > 1:
            continue
        w, h = round(source.width * factor), round(source.height * factor)
        scaled = source if (w, h) == source.size else source.resize((max(w, width), max(h, height)), Image.LANCZOS)
        left, top = (scaled.width - width) // 2, (scaled.height - height) // 2
        name = "%s-%dx%d.bmp" % (os.path.splitext(os.path.basename(photo))[0], width, height)
        scaled.crop((left, top, left + width, top + height)).save(os.path.join(sys.argv[1], name))
        print(name)
EOF
