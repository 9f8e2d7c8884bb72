#!/usr/bin/python3
"""Clicks a bit switch of a running gui in a browser through the web mirror.

web_click.py URL SHMID SEGTOOL FBSHOT ROOT REF_ON OUTDIR X Y W H

Opens URL in headless Chromium, waits for the 800 x 480 picture, clicks the
centre of the switch rectangle (X, Y, W, H in screen pixels), waits for LB0 1
(segtool), compares the frame buffer's rectangle with REF_ON, waits for a
newly loaded picture that differs there from the earlier one, clicks again and
waits for LB0 0. The page screenshot goes to OUTDIR/web_page.png.
Exit 0 on success, 1 with a message on a failed check, 77 when Chromium or
Selenium is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
except ImportError:
    print("selenium is missing (scripts/setup installs python3-selenium)")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"

# The pixel at (x, y) of the picture as the page shows it, through a canvas.
PIXEL_JS = """
const img = document.images[0];
const c = document.createElement('canvas');
c.width = img.naturalWidth; c.height = img.naturalHeight;
const g = c.getContext('2d');
g.drawImage(img, 0, 0);
return [img.src].concat(Array.from(g.getImageData(arguments[0], arguments[1], 1, 1).data));
"""


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def wait(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def lb0(segtool, shmid):
    out = subprocess.run([segtool, "dump", shmid, "lb", "0", "1"], capture_output=True, text=True).stdout
    return out.strip()


def main():
    if len(sys.argv) != 12:
        print(__doc__)
        return 2
    url, shmid, segtool, fbshot, root, ref_on, outdir = sys.argv[1:8]
    x, y, w, h = (int(v) for v in sys.argv[8:12])
    cx, cy = x + w // 2, y + h // 2
    for p in (CHROMIUM, DRIVER):
        if not os.access(p, os.X_OK):
            print(p + " is missing (scripts/setup installs chromium and chromium-driver)")
            return 77

    profile = tempfile.mkdtemp(prefix="web-click-")
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--window-size=1000,700", "--user-data-dir=" + profile):
        opts.add_argument(a)
    driver = None
    try:
        driver = webdriver.Chrome(service=Service(DRIVER), options=opts)
        driver.set_page_load_timeout(30)
        driver.get(url)
        img = wait(lambda: driver.find_elements("tag name", "img"), 30, "the picture element")[0]
        wait(lambda: driver.execute_script(
            "const i = document.images[0]; return i.complete && i.naturalWidth == 800 && i.naturalHeight == 480;"),
            60, "an 800 x 480 picture")
        if lb0(segtool, shmid) != "LB0=0":
            fail("LB0 before the click: " + lb0(segtool, shmid))
        before = driver.execute_script(PIXEL_JS, cx, cy)

        def click():
            # Offsets from the element's centre, in shown pixels.
            sw = driver.execute_script("return document.images[0].clientWidth;")
            sh = driver.execute_script("return document.images[0].clientHeight;")
            dx = round((cx + 0.5) * sw / 800 - sw / 2)
            dy = round((cy + 0.5) * sh / 480 - sh / 2)
            ActionChains(driver).move_to_element_with_offset(img, dx, dy).click().perform()

        click()
        wait(lambda: lb0(segtool, shmid) == "LB0=1", 30, "LB0 = 1 after the first click")

        # The frame buffer's switch rectangle shows the ON face.
        frame = os.path.join(outdir, "web_frame.png")
        if subprocess.run([fbshot, root, frame]).returncode != 0:
            fail("fbshot failed")
        from PIL import Image, ImageChops
        part = Image.open(frame).convert("RGB").crop((x, y, x + w, y + h))
        ref = Image.open(ref_on).convert("RGB")
        if part.size != ref.size or ImageChops.difference(part, ref).getbbox() is not None:
            part.save(os.path.join(outdir, "web_switch.png"))
            fail("the switch rectangle differs from " + ref_on)

        # A picture loaded after the click differs at the centre.
        after = wait(lambda: (lambda p: p if p[0] != before[0] and p[1:4] != before[1:4] else None)(
            driver.execute_script(PIXEL_JS, cx, cy)), 30, "a new picture with the switch changed")
        print("centre before %s after %s" % (before[1:4], after[1:4]))
        driver.save_screenshot(os.path.join(outdir, "web_page.png"))

        click()
        wait(lambda: lb0(segtool, shmid) == "LB0=0", 30, "LB0 = 0 after the second click")
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
