"""Headless Chromium under Selenium, as the page's tests, the npm package's browser test and the
page's benchmark start it: the same flags, a profile of its own that goes with the browser."""

import os
import shutil
import tempfile


def start(chromium, chromedriver, prefix, logging=None, window="1280,1000"):
    """A driver for a new headless browser; `logging` is Chromium's goog:loggingPrefs."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--window-size={window}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    profile = tempfile.mkdtemp(prefix=prefix)
    options.add_argument(f"--user-data-dir={profile}")
    if logging:
        options.set_capability("goog:loggingPrefs", logging)
    try:
        driver = webdriver.Chrome(options=options, service=Service(chromedriver))
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    driver.vorn_profile = profile
    return driver


def stop(driver):
    profile = driver.vorn_profile
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
