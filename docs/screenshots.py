#!/usr/bin/python3
"""Takes the README's screenshots of the page: samples/hello.com listed, a find done and a
branch row selected, in the light and the dark theme.

    docs/screenshots.py PAGE_DIR        (the built page: build-web/page)

Writes docs/page.png and docs/page-dark.png.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
import page_test  # noqa: E402  the browser and page helpers of the tests

from selenium.webdriver.common.keys import Keys  # noqa: E402


def main():
    top = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

    class Args:
        page = sys.argv[1]
        chromium = page_test.find_tool("VORN_CHROMIUM", ["chromium", "chromium-browser"])
        chromedriver = page_test.find_tool("VORN_CHROMEDRIVER", ["chromedriver"])

    page_test.ARGS = Args
    driver = page_test.start_browser()
    try:
        driver.set_window_size(1100, 900)
        for scheme, name in (("light", "page.png"), ("dark", "page-dark.png")):
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            page = page_test.PageDriver(driver)
            page.open()
            page.pick(os.path.join(top, "samples", "hello.com"))
            page.element("find").send_keys("move.w $8" + Keys.ENTER)
            page_test.wait_for(lambda: driver.execute_script(
                "return document.querySelector('#listing .row.found')"))
            page_test.wait_for(lambda: page.element("find-status").text.startswith("Match"))
            # A branch row selected, its target in the status line.
            driver.find_element("css selector", '#listing .row[data-line="11"] .t').click()
            page_test.wait_for(lambda: "branch to" in page.element("status").text)
            time.sleep(0.2)
            driver.save_screenshot(os.path.join(top, "docs", name))
    finally:
        page_test.stop_browser(driver)


if __name__ == "__main__":
    main()
