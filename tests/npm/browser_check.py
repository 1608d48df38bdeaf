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
import tempfile
import time


def main():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("vorn-skip: Selenium is not installed (Debian: python3-selenium)")
        return 0
    if not chromium or not chromedriver:
        print("vorn-skip: Chromium or chromedriver is not installed "
              "(Debian: chromium chromium-driver)")
        return 0
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    profile = tempfile.mkdtemp(prefix="vorn-npm-profile-")
    options.add_argument(f"--user-data-dir={profile}")
    driver = webdriver.Chrome(options=options, service=Service(chromedriver))
    try:
        driver.get(sys.argv[1])
        deadline = time.monotonic() + 60
        while driver.title != "done" and time.monotonic() < deadline:
            time.sleep(0.05)
        print(driver.execute_script("return document.getElementById('result').textContent"))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
