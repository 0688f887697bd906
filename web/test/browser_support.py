# SPDX-License-Identifier: MIT
"""What the browser test and the responsiveness benchmark share: web/ served
on 127.0.0.1, Debian's chromium driven headless by Selenium with a download
directory of its own, and sample pictures turned into PNG files."""
import base64
import contextlib
import functools
import http.server
import os
import tempfile
import threading

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WEB = os.path.join(REPO, "web")
# Long enough for the scalar module on a slow, shared machine.
WAIT_SECONDS = 300


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def served(directory=WEB):
    """A static file server for `directory` on a free port of 127.0.0.1."""
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_port}/"
    finally:
        server.shutdown()
        server.server_close()


# Scripts that run before a page's own and take a feature away, as an older
# or stricter browser would lack it.
WITHOUT = {
    "simd128": "WebAssembly.validate = () => false;",
    "service workers": "Object.defineProperty(Navigator.prototype, 'serviceWorker', { get: () => undefined });",
}


@contextlib.contextmanager
def browser(downloads, width=1400, height=1200, without=()):
    """Headless chromium that saves downloads in `downloads` and keeps the
    console, lacking the features named in `without` (see WITHOUT). The
    closed network of CI needs the background services off."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--disable-dev-shm-usage", f"--window-size={width},{height}"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="tintsort-chromium-")
    options.add_argument(f"--user-data-dir={profile}")
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    try:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        for feature in without:
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WITHOUT[feature]})
        yield driver
    finally:
        driver.quit()


def wait_until(driver, condition, what, seconds=WAIT_SECONDS):
    """Waits for condition(driver) to be true; fails naming `what`."""
    return WebDriverWait(driver, seconds, poll_frequency=0.1).until(condition, f"timed out waiting for {what}")


def open_page(driver, url):
    driver.get(url)
    # The page may reload once to be cross-origin isolated (js/isolation.js).
    wait_until(driver, lambda d: d.execute_script("return document.documentElement.dataset.ready"), "the page")


def give_file(driver, path, selector="#file"):
    driver.find_element(By.CSS_SELECTOR, selector).send_keys(path)


def result_states(driver):
    return driver.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('[data-result]')]"
        ".map(card => [card.dataset.result, card.dataset.state]))")


def wait_for_results(driver, states=("done",)):
    wait_until(driver, lambda d: all(s in states for s in result_states(d).values()), "both results")
    return result_states(driver)


def png_of_bmp(bmp, png):
    """The sample picture as an RGB PNG: the same pixels the BMP holds."""
    with Image.open(bmp) as picture:
        picture.convert("RGB").save(png)


def tiled_png(bmp, png, width, height):
    """A width x height PNG of copies of a sample picture side by side."""
    with Image.open(bmp) as picture:
        tile = picture.convert("RGB")
        canvas = Image.new("RGB", (width, height))
        for y in range(0, height, tile.height):
            for x in range(0, width, tile.width):
                canvas.paste(tile, (x, y))
        canvas.save(png, compress_level=1)


def save_page(driver, path):
    """A PNG of the whole page, beyond the window's height."""
    width, height = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
    clip = {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}
    shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                  {"format": "png", "captureBeyondViewport": True, "clip": clip})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
