#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page in headless chromium, as a person uses it: a sample picture given
as PNG through the file input, its default colour tables and BMPs the native
library's refined palettes and damped remaps; then with classic palettes and
diffusion off, the colour tables and BMPs it downloads are byte for byte what
tintsort-oct and tintsort-neu write for the same picture, and its PNGs decode (Pillow) to the same pixels; the page
shows each PNG's size beside the original's, in a summary line too, which at
1440 x 1000 and at phone width comes before the pictures, within the first
screen. Then a second picture mapped with a result's palette, a landscape
picture in viewers of its shape, a file that is not a picture, a picture past
the memory limit, a cancelled run, both runs cancelled (the status and both
grids say so), a picture with alpha: its transparency kept as the tintsort
program keeps it (PNG and palette files read back by Pillow and by the
program), over a checkerboard, with PSNR over black and white; put over a
background colour, the program's --background files; a dropped and a pasted
picture with transparent pixels; after each the page still works. Every control is named and reached by the
keyboard, and nothing sticks out at phone width. Then the same sample and a cancel in a browser that lacks SIMD128 and
service workers: the scalar module gives the same files, and cancelling
replaces the worker. The console must hold no error. Saves screenshots into
the build directory and prints their paths.

    web/test/browser_test.py [--build build]   (after web/build.sh)
"""
import argparse
import io
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from browser_support import (REPO, browser, give_file, open_page, png_of_bmp, result_states, save_page, served,
                             tiled_png, wait_for_results, wait_until)

SAMPLE = "astronaut"
OTHER_SAMPLE = "coffee"
PROGRAMS = {"oct": "OctQuant", "neu": "NeuQuant"}
LABELS = {"oct": "Box split", "neu": "Network"}
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def classic_outputs(build, bmp, work):
    """The colour table and BMP each classic program writes for `bmp`."""
    outputs = {}
    for name, label in PROGRAMS.items():
        run_dir = os.path.join(work, name)
        os.makedirs(run_dir)
        subprocess.run([os.path.join(build, f"tintsort-{name}"), bmp], cwd=run_dir, check=True, stdout=subprocess.DEVNULL)
        outputs[name] = {kind: read(os.path.join(run_dir, f"!{label}!.{kind}")) for kind in ("act", "bmp")}
    return outputs


def read(path):
    with open(path, "rb") as f:
        return f.read()


def download(driver, downloads, button, name):
    """Clicks a download button and returns the bytes of the file it saves."""
    path = os.path.join(downloads, name)
    if os.path.exists(path):
        os.remove(path)
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
    button.click()
    wait_until(driver, lambda d: os.path.exists(path) and not os.path.exists(path + ".crdownload"), name, 60)
    time.sleep(0.2)  # the rename is the last step; let the writer close the file
    return read(path)


def bmp_pixels(data):
    """The top-down red-green-blue bytes of a 54-byte-header 24-bit BMP."""
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (3 * width + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[54 + y * stride:54 + y * stride + 3 * width]
        rows.append(bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
    return width, height, b"".join(rows)


def check_png(data, bmp, what):
    """The PNG decodes to the BMP's pixels through a palette of used entries."""
    path = tempfile.mktemp(suffix=".png")
    with open(path, "wb") as f:
        f.write(data)
    with Image.open(path) as png:
        width, height, pixels = bmp_pixels(bmp)
        entries = len(png.getpalette()) // 3
        used = len(set(png.getdata()))
        check(png.mode == "P" and png.size == (width, height), f"{what}: PNG is indexed, {width}x{height}")
        check(entries == used, f"{what}: PNG palette holds only the {used} entries used ({entries})")
        check(png.convert("RGB").tobytes() == pixels, f"{what}: PNG decodes to the BMP's pixels")
    os.remove(path)


def size_text(n):
    """A byte count as the page writes it (decimal units)."""
    return f"{n} B" if n < 1000 else f"{n / 1000:.1f} kB" if n < 1e6 else f"{n / 1e6:.2f} MB"


def card(driver, name):
    return driver.find_element(By.CSS_SELECTOR, f'[data-result="{name}"]')


def status(driver):
    return driver.find_element(By.ID, "status").text


def reference_indexes(reference, picture, palette, dither, work):
    """The native library's indexes of a PNG file's pixels on a palette."""
    with Image.open(picture) as im:
        width, height = im.size
        rgb = im.convert("RGB").tobytes()
    paths = {name: os.path.join(work, f"default-{name}") for name in ("pixels", "palette", "indexes")}
    for name, data in (("pixels", rgb), ("palette", palette)):
        with open(paths[name], "wb") as f:
            f.write(data)
    subprocess.run([reference, "remap", dither, paths["palette"], str(width), str(height), paths["pixels"],
                    paths["indexes"]], check=True, stdout=subprocess.DEVNULL)
    return read(paths["indexes"])


def defaults_case(driver, downloads, pictures, reference, work):
    """As the page opens: exact colours, refinement and damped diffusion, the
    native library's palette and indexes."""
    give_file(driver, pictures[SAMPLE])
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "both results done with the defaults")
    for name in PROGRAMS:
        buttons = {b.get_attribute("data-file"): b for b in card(driver, name).find_elements(By.CSS_SELECTOR, ".downloads button")}
        act = download(driver, downloads, buttons["act"], f"{SAMPLE}-{name}.act")
        bmp = download(driver, downloads, buttons["bmp"], f"{SAMPLE}-{name}.bmp")
        palette = reference_palette(reference, pictures[SAMPLE], f"{name}-refined", 256, work)
        check(act == palette, f"{name}: the default colour table is the library's refined palette")
        indexes = reference_indexes(reference, pictures[SAMPLE], palette, "damped", work)
        want = b"".join(palette[3 * i:3 * i + 3] for i in indexes)
        check(bmp_pixels(bmp)[2] == want, f"{name}: the default pixels are the library's damped remap")


def sample_case(driver, downloads, pictures, classic):
    give_file(driver, pictures[SAMPLE])
    # Classic palettes, no diffusion: as the classic programs write.
    driver.find_element(By.ID, "classic").click()
    Select(driver.find_element(By.ID, "dither")).select_by_value("none")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "both results done, classic, with diffusion off")
    for name in PROGRAMS:
        buttons = {b.get_attribute("data-file"): b for b in card(driver, name).find_elements(By.CSS_SELECTOR, ".downloads button")}
        files = {kind: download(driver, downloads, buttons[kind], f"{SAMPLE}-{name}.{kind}") for kind in ("act", "bmp", "png")}
        for kind in ("act", "bmp"):
            check(files[kind] == classic[name][kind], f"{name}: downloaded .{kind} equals tintsort-{name}'s")
        check_png(files["png"], files["bmp"], name)
        shown = card(driver, name).find_element(By.CSS_SELECTOR, ".png-size")
        original = os.path.getsize(pictures[SAMPLE])
        check(shown.get_attribute("data-bytes") == str(len(files["png"])) and
              shown.text == f"{size_text(len(files['png']))} (original {size_text(original)})",
              f"{name}: the page shows the downloaded PNG's size beside the original's ({shown.text!r})")


def other_picture_case(driver, downloads, pictures, reference, build):
    """Coffee mapped with the box split's palette of the astronaut."""
    palette = read(os.path.join(downloads, f"{SAMPLE}-oct.act"))
    card(driver, "oct").find_element(By.CSS_SELECTOR, ".other-file").send_keys(pictures[OTHER_SAMPLE])
    wait_until(driver, lambda d: d.find_element(By.ID, "other").get_attribute("data-state") == "done", "the other picture")
    button = driver.find_element(By.CSS_SELECTOR, '#other [data-file="bmp"]')
    got = download(driver, downloads, button, f"{OTHER_SAMPLE}-mapped.bmp")
    with Image.open(pictures[OTHER_SAMPLE]) as picture:
        width, height = picture.size
        rgb = picture.convert("RGB").tobytes()
    work = tempfile.mkdtemp()
    for name, data in (("pixels", rgb), ("palette", palette)):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    subprocess.run([reference, "remap", "none", os.path.join(work, "palette"), str(width), str(height),
                    os.path.join(work, "pixels"), os.path.join(work, "indexes")], check=True, stdout=subprocess.DEVNULL)
    indexes = read(os.path.join(work, "indexes"))
    want = b"".join(palette[3 * i:3 * i + 3] for i in indexes)
    check(bmp_pixels(got)[2] == want, "another picture mapped with a result's palette equals the library's remap")
    shutil.rmtree(work)


def summary_lines(driver):
    return {line.get_attribute("data-summary"): line.text
            for line in driver.find_elements(By.CSS_SELECTOR, "#summary [data-summary]")}


def first_screen_case(driver, pictures, build, width, height, name):
    """The summary line above the pictures and within the first screen, its
    figures those of the cards."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    driver.execute_script("window.scrollTo(0, 0)")
    time.sleep(0.5)
    summary, viewport = driver.execute_script(
        "return [document.querySelector('#summary').getBoundingClientRect().toJSON(),"
        " document.querySelector('.viewport').getBoundingClientRect().toJSON()]")
    check(summary["bottom"] <= min(height, viewport["top"]),
          f"at {width} x {height} the summary is within the first screen, above the pictures "
          f"(its bottom {summary['bottom']:.0f}, the pictures' top {viewport['top']:.0f})")
    lines = summary_lines(driver)
    original = os.path.getsize(pictures[SAMPLE])
    check(lines["original"] == f"Original: 512 × 512 · {size_text(original)}",
          f"the summary's original: {lines['original']!r}")
    for method, label in (("oct", "Box split"), ("neu", "Network")):
        figures = {cell.get_attribute("class"): cell for cell in card(driver, method).find_elements(By.CSS_SELECTOR, "dd")}
        png = int(figures["png-size"].get_attribute("data-bytes"))
        wanted = rf"{label}: {re.escape(figures['psnr'].text)} · \d+ ms · {figures['used'].text} entries · PNG {size_text(png)}"
        check(re.fullmatch(wanted, lines[method]) is not None, f"the summary's {method}: {lines[method]!r}")
    path = os.path.join(build, f"web-page-{name}.png")
    with open(path, "wb") as f:
        f.write(driver.get_screenshot_as_png())
    print(f"screenshot of the first screen at {width} x {height}: {path}")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    time.sleep(0.5)


def landscape_case(driver, pictures):
    """A 600 x 400 picture: the viewers are half again as wide as tall."""
    give_file(driver, pictures[OTHER_SAMPLE])
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "a landscape picture is quantized")
    shapes = driver.execute_script(
        "return [...document.querySelectorAll('#viewers .viewport')].map(v => v.clientWidth / v.clientHeight)")
    check(all(abs(shape - 1.5) < 0.02 for shape in shapes), f"the viewers take the picture's shape, 3:2 ({shapes})")


def reference_palette(reference, picture, method, colours, work):
    """The native library's palette of `colours` entries for a PNG file."""
    with Image.open(picture) as im:
        width, height = im.size
        rgb = im.convert("RGB").tobytes()
    pixels, out = os.path.join(work, "colour-pixels"), os.path.join(work, "colour-palette")
    with open(pixels, "wb") as f:
        f.write(rgb)
    subprocess.run([reference, "quantize", method, f"1:{colours}", str(width), str(height), pixels, out], check=True,
                   stdout=subprocess.DEVNULL)
    return read(out)


def colours_case(driver, downloads, pictures, reference, work):
    """16 colours through the page's control: each card's colour table is the
    native library's palette with its count, its grid shows 16 entries, and its
    PNG holds the mapped pixels at 4 bits or fewer. Then back to 256."""
    field = driver.find_element(By.ID, "colors")
    field.clear()
    field.send_keys("16\n")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "both results done at 16 colours")
    for name in PROGRAMS:
        buttons = {b.get_attribute("data-file"): b for b in card(driver, name).find_elements(By.CSS_SELECTOR, ".downloads button")}
        files = {kind: download(driver, downloads, buttons[kind], f"{SAMPLE}-{name}.{kind}") for kind in ("act", "bmp", "png")}
        palette = reference_palette(reference, pictures[SAMPLE], name, 16, work)
        check(files["act"] == palette.ljust(768, b"\0") + struct.pack(">HH", 16, 0xFFFF),
              f"{name}: the 16-colour table is the library's, 772 bytes with its count")
        swatches = card(driver, name).find_elements(By.CSS_SELECTOR, ".swatch:not(.empty)")
        label = card(driver, name).find_element(By.CSS_SELECTOR, ".palette").get_attribute("aria-label")
        check(len(swatches) == 16 and label.startswith("Palette, 16 entries"),
              f"{name}: the grid shows the 16 entries ({len(swatches)}, {label!r})")
        check(files["png"][24] <= 4, f"{name}: the 16-colour PNG has at most 4 bits a pixel ({files['png'][24]})")
        check_png(files["png"], files["bmp"], f"{name} at 16 colours")
    field.clear()
    field.send_keys("256\n")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "and back at 256 colours")


def not_a_picture_case(driver, pictures, work):
    text = os.path.join(work, "notes.txt")
    with open(text, "w") as f:
        f.write("not a picture\n")
    give_file(driver, text)
    wait_for_results(driver, ("failed",))
    check("not a picture" in status(driver), f"a text file: the page says so ({status(driver)!r})")
    give_file(driver, pictures[SAMPLE])
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "and a picture after it still works")


def too_large_case(driver, work):
    """A PNG whose header claims 30000 x 30000 pixels, 900 million."""
    path = os.path.join(work, "huge.png")
    header = struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
    give_file(driver, path)
    wait_for_results(driver, ("failed",))
    check("holds at most" in status(driver) and "4 GiB" in status(driver),
          f"a picture past the memory limit is refused naming it ({status(driver)!r})")


def cancel_case(driver, picture, isolated):
    """A cancelled network run, through the library's callback where the page
    is cross-origin isolated, else by replacing the worker."""
    give_file(driver, picture)
    progress = card(driver, "neu").find_element(By.TAG_NAME, "progress")
    wait_until(driver, lambda d: float(progress.get_attribute("value")) > 0, "the network's progress")
    card(driver, "neu").find_element(By.CSS_SELECTOR, ".cancel").click()
    states = wait_for_results(driver, ("done", "cancelled"))
    check(states["neu"] == "cancelled", f"cancel stops the network ({states})")
    name = os.path.basename(picture)
    check(status(driver) == f"{name}: the box-split palette is ready; the network palette was cancelled.",
          f"the status says which result was cancelled ({status(driver)!r})")
    check(driver.execute_script("return self.crossOriginIsolated") == isolated,
          f"the page is {'' if isolated else 'not '}cross-origin isolated, so cancel goes through "
          f"{'the library' if isolated else 'a new worker'}")
    driver.find_element(By.ID, "sample-factor").clear()
    driver.find_element(By.ID, "sample-factor").send_keys("10\n")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "after a cancel the page still works")


def cancel_both_case(driver, picture, build):
    """Both runs cancelled before either is done: the status and both
    palette grids say so, and no grid shows hatched swatches."""
    give_file(driver, picture)
    wait_until(driver, lambda d: set(result_states(d).values()) == {"running"}, "both runs")
    driver.execute_script("for (const b of document.querySelectorAll('.result .cancel')) b.click()")
    check(wait_for_results(driver, ("cancelled",)) == {"oct": "cancelled", "neu": "cancelled"}, "both runs cancelled")
    name = os.path.basename(picture)
    check(status(driver) == f"{name}: both results were cancelled.", f"the status says so ({status(driver)!r})")
    for method in PROGRAMS:
        grid = card(driver, method).find_element(By.CSS_SELECTOR, ".palette")
        hatched = grid.find_elements(By.CSS_SELECTOR, ".swatch.unused")
        check(grid.get_attribute("data-note") == "cancelled" and not hatched,
              f"{method}: the grid says cancelled, with no hatched swatch ({len(hatched)} hatched)")
    check(summary_lines(driver)["neu"] == "Network: cancelled", f"the summary says so ({summary_lines(driver)})")
    path = os.path.join(build, "web-page-cancelled.png")
    save_page(driver, path)
    print(f"screenshot with both runs cancelled: {path}")


def controls_case(driver):
    """Every control has an accessible name, and the keyboard reaches and works them."""
    tree = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    roles = {"button", "checkbox", "radio", "textbox", "spinbutton", "slider", "combobox", "gridcell", "grid", "img"}
    unnamed = [n["role"]["value"] for n in tree if not n.get("ignored") and n.get("role", {}).get("value") in roles
               and not n.get("name", {}).get("value")]
    check(not unnamed, f"every control has a name (unnamed: {unnamed})")
    focused = []
    driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
    for _ in range(40):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused.append(driver.execute_script(
            "const e = document.activeElement; return e.id || e.dataset.file || e.className || e.tagName"))
    for wanted in ("file", "flatten", "background", "dither", "classic", "colors", "sample-factor", "zoom-in", "viewport", "swatch", "png", "other-file"):
        check(any(wanted in f for f in focused), f"the tab key reaches the {wanted} control")
    zoom = driver.find_element(By.ID, "zoom-level").text
    driver.execute_script("arguments[0].focus()", driver.find_element(By.CSS_SELECTOR, '[data-view="oct"] .viewport'))
    ActionChains(driver).send_keys("+").perform()
    check(driver.find_element(By.ID, "zoom-level").text != zoom, "+ on a focused picture zooms all of them")
    swatch = card(driver, "neu").find_element(By.CSS_SELECTOR, ".swatch")
    driver.execute_script("arguments[0].focus()", swatch)
    ActionChains(driver).send_keys(Keys.ARROW_RIGHT, Keys.ARROW_DOWN).perform()
    info = card(driver, "neu").find_element(By.CSS_SELECTOR, ".swatch-info").text
    check(info.startswith("Entry 17: #"), f"arrow keys move through the palette and show the entry ({info!r})")


def phone_case(driver, build):
    # A phone's viewport: headless windows are no narrower than 500 pixels.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    time.sleep(0.5)
    overflow = driver.execute_script(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    check(overflow <= 0, f"at phone width nothing sticks out sideways ({overflow} px)")
    summary, viewport = driver.execute_script(
        "return [document.querySelector('#summary').getBoundingClientRect().bottom,"
        " document.querySelector('.viewport').getBoundingClientRect().top]")
    check(summary <= viewport, "at phone width the summary comes before the pictures")
    path = os.path.join(build, "web-page-phone.png")
    save_page(driver, path)
    print(f"screenshot at phone width: {path}")


def drop_and_paste_case(driver, work):
    """A picture dropped on the page and one pasted, with transparent pixels
    on its left half, composited over the chosen background."""
    path = os.path.join(work, "half-transparent.png")
    picture = Image.new("RGBA", (8, 4), (0, 0, 255, 255))
    picture.paste((10, 200, 30, 0), (0, 0, 4, 4))
    picture.save(path)
    with open(path, "rb") as f:
        data = list(f.read())
    driver.execute_script("""
        const input = document.querySelector('#background');
        input.value = '#ff0000';
        input.dispatchEvent(new Event('change'));""")
    for event in ("drop", "paste"):
        driver.execute_script(f"""
            const file = new File([new Uint8Array(arguments[0])], '{event}.png', {{ type: 'image/png' }});
            const transfer = new DataTransfer();
            transfer.items.add(file);
            const event = '{event}' === 'drop'
              ? new DragEvent('drop', {{ dataTransfer: transfer, bubbles: true, cancelable: true }})
              : new ClipboardEvent('paste', {{ clipboardData: transfer, bubbles: true, cancelable: true }});
            document.body.dispatchEvent(event);""", data)
        check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, f"a {event}ped picture is quantized")
        swatches = driver.execute_script(
            "return [...document.querySelectorAll('[data-result=oct] .swatch:not(.unused)')]"
            ".map(s => getComputedStyle(s).backgroundColor)")
        check(sorted(set(swatches)) == ["rgb(0, 0, 255)", "rgb(255, 0, 0)"],
              f"{event}: transparent pixels take the background colour ({sorted(set(swatches))})")


def alpha_picture(path):
    """64 x 48: a band of transparent pixels hiding colours, one opaque, one
    of translucent pixels of many alphas."""
    picture = Image.new("RGBA", (64, 48))
    picture.putdata([(4 * x, 16 * y, 200, 0) if y < 16 else (4 * x, 255 - 4 * x, 8 * y, 255) if y < 32
                     else (200, 4 * x, 50 + y, 1 + (4 * x + 5 * y) % 254) for y in range(48) for x in range(64)])
    picture.save(path)
    return picture


def rgba_of(data):
    """A PNG file's pixels as Pillow gives them, red-green-blue-alpha."""
    with Image.open(io.BytesIO(data)) as png:
        return png.convert("RGBA").tobytes()


def program_output(build, picture, work, *options):
    """The tintsort program's PNG for `picture` with `options`, and its
    --palette file (None under --map, which takes a palette)."""
    out, palette = os.path.join(work, "program.png"), os.path.join(work, "program-palette")
    for path in (out, palette):
        if os.path.exists(path):
            os.remove(path)
    mapped = "--map" in options
    subprocess.run([os.path.join(build, "tintsort"), "-q", *options, *([] if mapped else ["--palette", palette]),
                    "-o", out, picture], check=True)
    return read(out), None if mapped else read(palette)


def grounds_psnr(original, mapped):
    """The PSNR of the composites over black and over white, as bench/alpha_compare.py measures them."""
    values = []
    for ground in (0, 255):
        squares = 0.0
        for i in range(0, len(original), 4):
            for c in range(3):
                a, b = original[i + 3] / 255, mapped[i + 3] / 255
                d = original[i + c] * a + ground * (1 - a) - mapped[i + c] * b - ground * (1 - b)
                squares += d * d
        mse = squares / (3 * len(original) // 4)
        values.append(float("inf") if mse == 0 else 10 * math.log10(255 ** 2 / mse))
    return values


def alpha_case(driver, downloads, build, work, other):
    """A picture with alpha and the default settings: each result keeps every
    pixel's class, its PNG has tRNS with the entries that are not opaque first
    and is the program's picture; the palette is a PNG file the program maps
    with; the cards show the PSNR over black and white that the download has;
    the results show over a checkerboard. Then put over a background colour:
    the program's --background picture and colour table. `other`: an opaque
    picture to map with a palette with alpha."""
    classic = driver.find_element(By.ID, "classic").is_selected()
    if classic:
        driver.find_element(By.ID, "classic").click()
    Select(driver.find_element(By.ID, "dither")).select_by_value("damped")
    driver.find_element(By.ID, "sample-factor").clear()
    driver.find_element(By.ID, "sample-factor").send_keys("1\n")
    path = os.path.join(work, "alpha.png")
    source = alpha_picture(path).tobytes()
    classes = lambda rgba: bytes(0 if a == 0 else 2 if a == 255 else 1 for a in rgba[3::4])
    give_file(driver, path)
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "a picture with alpha is quantized")
    lines = summary_lines(driver)
    check(lines["original"].endswith("transparency kept"), f"the summary says transparency is kept ({lines['original']!r})")
    for name in PROGRAMS:
        buttons = {b.get_attribute("data-file"): b for b in card(driver, name).find_elements(By.CSS_SELECTOR, ".downloads button")}
        png = download(driver, downloads, buttons["png"], f"alpha-{name}.png")
        with Image.open(io.BytesIO(png)) as im:
            alphas = im.info.get("transparency")
            entries = len(im.getpalette()) // 3
        check(isinstance(alphas, bytes) and 0 < len(alphas) < entries and all(a < 255 for a in alphas),
              f"{name}: the PNG's tRNS holds the entries that are not opaque, first ({len(alphas or b'')} of {entries})")
        mapped = rgba_of(png)
        check(classes(mapped) == classes(source), f"{name}: every pixel keeps its class (transparent, translucent, opaque)")
        program_png, program_palette = program_output(build, path, work, "--method", name)
        check(mapped == rgba_of(program_png), f"{name}: the PNG's pixels are the tintsort program's")
        check(png == program_png, f"{name}: the PNG is the tintsort program's file, byte for byte ({len(png)} and {len(program_png)} bytes)")
        shown = card(driver, name).find_element(By.CSS_SELECTOR, ".psnr").text
        black, white = grounds_psnr(source, mapped)
        want = f"{(black + white) / 2:.2f} dB ({black:.2f} dB over black, {white:.2f} dB over white)"
        check(shown == want, f"{name}: the card shows the PSNR over both grounds ({shown!r}, want {want!r})")
        check(re.match(rf"{LABELS[name]}: {re.escape(want)} · ", lines[name]) is not None,
              f"{name}: and so does the summary ({lines[name]!r})")
        swatch = card(driver, name).find_element(By.CSS_SELECTOR, ".swatch")
        check(re.fullmatch(r"Entry 0: #000000, transparent, 33\.33 % of the pixels", swatch.get_attribute("aria-label"))
              is not None and "see-through" in swatch.get_attribute("class"),
              f"{name}: the grid's entry 0 is the transparent one, over a checkerboard ({swatch.get_attribute('aria-label')!r})")
        check(buttons["bmp"].get_attribute("disabled") is not None and buttons["act"].text == "Palette (PNG)",
              f"{name}: no 24-bit BMP, and the palette is a PNG file ({buttons['act'].text!r})")
        palette_file = download(driver, downloads, buttons["act"], f"alpha-{name}.palette.png")
        with Image.open(io.BytesIO(palette_file)) as mine, Image.open(io.BytesIO(program_palette)) as theirs:
            check(mine.size == (1, 1) and mine.getpalette() == theirs.getpalette() and
                  mine.info.get("transparency") == theirs.info.get("transparency"),
                  f"{name}: the palette file holds the program's palette and alphas")
        check(palette_file == program_palette, f"{name}: the palette file is the program's, byte for byte")
        palette_path = os.path.join(work, f"page-palette-{name}.png")
        with open(palette_path, "wb") as f:
            f.write(palette_file)
        remapped, _ = program_output(build, path, work, "--map", palette_path)
        check(rgba_of(remapped) == mapped, f"{name}: the program's --map reads the palette file back to the same pixels")
    # An opaque picture mapped with the box split's palette of this one: the program's --map.
    card(driver, "oct").find_element(By.CSS_SELECTOR, ".other-file").send_keys(other)
    wait_until(driver, lambda d: d.find_element(By.ID, "other").get_attribute("data-state") == "done", "the other picture")
    png = download(driver, downloads, driver.find_element(By.CSS_SELECTOR, '#other [data-file="png"]'), "coffee-mapped.png")
    remapped, _ = program_output(build, other, work, "--map", os.path.join(work, "page-palette-oct.png"))
    check(rgba_of(png) == rgba_of(remapped), "an opaque picture mapped with a palette with alpha: the program's --map")
    # The checkerboard shows through the transparent band at the top.
    viewport = driver.find_element(By.CSS_SELECTOR, '[data-view="oct"] .viewport')
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", viewport)
    shot_path = os.path.join(build, "web-page-alpha-viewer.png")
    with open(shot_path, "wb") as f:
        f.write(viewport.screenshot_as_png)
    with Image.open(shot_path) as shot:
        top = shot.convert("RGB").crop((shot.width // 4, shot.height // 20, 3 * shot.width // 4, shot.height // 5))
        colours = {colour for _, colour in top.getcolors(1 << 16)}
    check({(233, 235, 238), (247, 248, 249)} <= colours,
          f"the transparent band shows the checkerboard ({sorted(colours)[:4]}...)")
    print(f"screenshot of a result with transparency: {shot_path}")
    save_page(driver, os.path.join(build, "web-page-alpha.png"))
    print(f"screenshot of the page with a picture with alpha: {os.path.join(build, 'web-page-alpha.png')}")

    # Put over a background colour: as the program's --background.
    driver.execute_script("""
        const input = document.querySelector('#background');
        input.value = '#3366cc';
        input.dispatchEvent(new Event('change'));""")
    check(driver.find_element(By.ID, "flatten").is_selected(), "choosing a colour puts the transparency over it")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "the picture put over a background is quantized")
    for name in PROGRAMS:
        buttons = {b.get_attribute("data-file"): b for b in card(driver, name).find_elements(By.CSS_SELECTOR, ".downloads button")}
        png = download(driver, downloads, buttons["png"], f"alpha-{name}.png")
        act = download(driver, downloads, buttons["act"], f"alpha-{name}.act")
        program_png, program_palette = program_output(build, path, work, "--method", name, "--background", "#3366cc")
        with Image.open(io.BytesIO(png)) as im:
            check("transparency" not in im.info, f"{name} over the background: the PNG has no tRNS")
        check(rgba_of(png) == rgba_of(program_png) and act == program_palette,
              f"{name} over the background: the PNG's pixels and the colour table are the program's --background ones")
    driver.find_element(By.ID, "flatten").click()
    if classic:
        driver.find_element(By.ID, "classic").click()


def binary_alpha_case(driver, downloads, build, work):
    """Transparent and opaque pixels only, at 16 colours: the colour table is
    the program's 772 bytes with its transparent index, with the page's
    palettes (classic or refined) and sample factor."""
    path = os.path.join(work, "binary-alpha.png")
    picture = Image.new("RGBA", (32, 16))
    picture.putdata([(9 * x, 16 * y, 90, 0 if x < 8 else 255) for y in range(16) for x in range(32)])
    picture.save(path)
    field = driver.find_element(By.ID, "colors")
    field.clear()
    field.send_keys("16\n")
    give_file(driver, path)
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "a picture of transparent and opaque pixels")
    for name in PROGRAMS:
        button = card(driver, name).find_element(By.CSS_SELECTOR, '[data-file="act"]')
        act = download(driver, downloads, button, f"binary-alpha-{name}.act")
        settings = ["--sample-factor", driver.find_element(By.ID, "sample-factor").get_attribute("value")]
        if driver.find_element(By.ID, "classic").is_selected():
            settings.append("--classic")
        _, program_palette = program_output(build, path, work, "--method", name, "--colors", "16", *settings)
        check(len(act) == 772 and act == program_palette,
              f"{name}: the colour table is the program's, 772 bytes with a transparent index ({act[-4:].hex()})")
    field.clear()
    field.send_keys("256\n")
    check(wait_for_results(driver) == {"oct": "done", "neu": "done"}, "and back at 256 colours")


def check_console(driver):
    errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    check(not errors, "the console holds no error" + "".join(f"\n      {e}" for e in errors))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="the native build directory")
    parser.add_argument("--reference", help="the reference program (default: BUILD/web-test/reference)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    reference = args.reference or os.path.join(build, "web-test", "reference")
    work = tempfile.mkdtemp(prefix="tintsort-browser-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    pictures = {}
    for name in (SAMPLE, OTHER_SAMPLE, "retina"):
        pictures[name] = os.path.join(work, f"{name}.png")
        png_of_bmp(os.path.join(REPO, "samples", f"{name}.bmp"), pictures[name])
    pictures["large"] = os.path.join(work, "large.png")
    tiled_png(os.path.join(REPO, "samples", "retina.bmp"), pictures["large"], 5120, 2880)
    # Under another name: the file input tells no change for the same file again.
    pictures["large again"] = os.path.join(work, "large-again.png")
    shutil.copy(pictures["large"], pictures["large again"])
    classic = classic_outputs(build, os.path.join(REPO, "samples", f"{SAMPLE}.bmp"), work)

    with served() as url:
        with browser(downloads) as driver:
            open_page(driver, url)
            check(driver.execute_script("return document.documentElement.dataset.ready") == "simd128",
                  "the page loads the SIMD128 module")
            defaults_case(driver, downloads, pictures, reference, work)
            sample_case(driver, downloads, pictures, classic)
            screenshot = os.path.join(build, "web-page.png")
            save_page(driver, screenshot)
            print(f"screenshot: {screenshot}")
            first_screen_case(driver, pictures, build, 1440, 1000, "desktop")
            first_screen_case(driver, pictures, build, 390, 844, "phone-top")
            controls_case(driver)
            other_picture_case(driver, downloads, pictures, reference, build)
            colours_case(driver, downloads, pictures, reference, work)
            landscape_case(driver, pictures)
            not_a_picture_case(driver, pictures, work)
            too_large_case(driver, work)
            cancel_case(driver, pictures["large"], True)
            cancel_both_case(driver, pictures["large again"], build)
            alpha_case(driver, downloads, build, work, pictures[OTHER_SAMPLE])
            binary_alpha_case(driver, downloads, build, work)
            drop_and_paste_case(driver, work)
            phone_case(driver, build)
            check_console(driver)
        print("-- a browser without SIMD128 and without service workers")
        with browser(downloads, without=("simd128", "service workers")) as driver:
            open_page(driver, url)
            check(driver.execute_script("return document.documentElement.dataset.ready") == "scalar",
                  "the page loads the scalar module")
            sample_case(driver, downloads, pictures, classic)
            cancel_case(driver, pictures["retina"], False)
            check_console(driver)
    shutil.rmtree(work)
    if failures:
        print(f"browser test: {len(failures)} checks failed")
        sys.exit(1)
    print("browser test: all checks passed")


if __name__ == "__main__":
    main()
