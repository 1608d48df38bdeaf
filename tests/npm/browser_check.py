#!/usr/bin/env python3
"""Opens a page in headless Chromium and prints what it reports (for browser.test.mjs).

    browser_check.py URL

The page sets its title to "done" when it has finished and leaves its report as the text of
#result. Prints "vorn-skip: ..." and exits 0 where Chromium, chromedriver or Selenium is
missing.
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import headless_chromium  # noqa: E402  the browser as every browser test starts it


def main():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("vorn-skip: Selenium is not installed (Debian: python3-selenium)")
        return 0
    if not chromium or not chromedriver:
        print("vorn-skip: Chromium or chromedriver is not installed "
              "(Debian: chromium chromium-driver)")
        return 0
    driver = headless_chromium.start(chromium, chromedriver, "vorn-npm-profile-")
    try:
        driver.get(sys.argv[1])
        deadline = time.monotonic() + 60
        while driver.title != "done" and time.monotonic() < deadline:
            time.sleep(0.05)
        print(driver.execute_script("return document.getElementById('result').textContent"))
    finally:
        headless_chromium.stop(driver)
    return 0


if __name__ == "__main__":
    sys.exit(main())
