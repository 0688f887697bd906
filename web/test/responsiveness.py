#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A benchmark, not a test: how long the page's main thread is busy at a
stretch while both workers quantize a 5120x2880 picture. Headless chromium
reports every main-thread task over 50 ms (PerformanceObserver, "longtask")
from the moment the picture is given until both results are shown; this
prints the longest, their count and the time to both results.

    web/test/responsiveness.py [--runs N] [--width W --height H]   (after web/build.sh)
"""
import argparse
import os
import shutil
import tempfile
import time

from browser_support import REPO, browser, give_file, open_page, served, tiled_png, wait_for_results

OBSERVE = """
window.longTasks = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
}).observe({ type: "longtask" });
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--width", type=int, default=5120)
    parser.add_argument("--height", type=int, default=2880)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tintsort-responsiveness-")
    picture = os.path.join(work, f"retina-{args.width}x{args.height}.png")
    tiled_png(os.path.join(REPO, "samples", "retina.bmp"), picture, args.width, args.height)
    with served() as url, browser(work) as driver:
        open_page(driver, url)
        module = driver.execute_script("return document.documentElement.dataset.ready")
        print(f"{args.width}x{args.height} picture, {module} module, diffusion on (the default)")
        print("| run | time to both results (s) | tasks over 50 ms | longest task (ms) |")
        print("|---|---|---|---|")
        for run in range(1, args.runs + 1):
            driver.refresh()
            open_page(driver, url)
            driver.execute_script(OBSERVE)
            start = time.monotonic()
            give_file(driver, picture)
            wait_for_results(driver)
            elapsed = time.monotonic() - start
            tasks = driver.execute_script("return window.longTasks")
            longest = max(tasks, default=0)
            print(f"| {run} | {elapsed:.2f} | {len(tasks)} | {longest:.0f} |")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
