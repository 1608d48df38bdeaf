#!/usr/bin/python3
"""The page's memory on large files, in headless Chromium: a 1 GiB sparse file picked, scrolled,
gone to and searched, and the save of a 256 MiB one (its listing, 3.4 GiB, downloaded and then
removed). Proportional set sizes of the tab (its renderer: the page and its workers) and of the
whole browser, sampled ten times a second. And how smoothly the 1 GiB listing scrolls: at five
places, two seconds of a wheel step every frame, the time between frames and the frames that
showed rows still coming from the worker.

    bench/web_memory.py PAGE_DIR VORN SCRATCH
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
import page_test  # noqa: E402  the browser and page helpers of the tests

from selenium.webdriver.common.keys import Keys  # noqa: E402


def main():
    page_dir, vorn, scratch = sys.argv[1:4]

    class Args:
        page = page_dir
        chromium = page_test.find_tool("VORN_CHROMIUM", ["chromium", "chromium-browser"])
        chromedriver = page_test.find_tool("VORN_CHROMEDRIVER", ["chromedriver"])

    page_test.ARGS = Args
    downloads = os.path.join(scratch, "web-memory-downloads")
    os.makedirs(downloads, exist_ok=True)
    big = os.path.join(scratch, "sparse-1g.img")
    save = os.path.join(scratch, "sparse-256m.img")
    for path, size in ((big, 1 << 30), (save, 256 << 20)):
        with open(path, "wb") as f:
            f.truncate(size)
    driver = page_test.start_browser(downloads)
    page = page_test.PageDriver(driver)
    try:
        page.open()
        time.sleep(1)
        empty = page_test.browser_memory(driver)
        print(f"empty page: tab {empty[0]:.0f} MiB, browser {empty[1]:.0f} MiB")
        for what, act in (
                ("1 GiB picked and indexed", lambda: page.pick(big)),
                ("scrolled to 10 places", lambda: [driver.execute_script(
                    "const l = document.getElementById('listing');"
                    "l.scrollTop = (l.scrollHeight - l.clientHeight) * arguments[0];", k / 10)
                    or page.visible_rows() for k in range(10)]),
                ("gone to 4 offsets", lambda: [go(page, driver, k << 28) for k in range(4)]),
                ("scrolled by wheel at 5 places, slowly and fast", lambda: wheel(driver)),
                ("found, every row counted", lambda: find_all(page))):
            sampler = page_test.MemorySampler(driver)
            started = time.monotonic()
            act()
            took = time.monotonic() - started
            peak = sampler.close()
            print(f"{what}: {took:.1f} s; peak: tab {peak[0]:.0f} MiB, browser {peak[1]:.0f} MiB",
                  flush=True)
        page.open()
        page.pick(save)
        sampler = page_test.MemorySampler(driver)
        started = time.monotonic()
        page.element("save").click()
        name = os.path.join(downloads, "sparse-256m.img.lst")
        page_test.wait_for(lambda: page.message().startswith("Saved"), 1800, "the save")
        took = time.monotonic() - started
        # The browser renames the download once it has written the last part.
        page_test.wait_for(lambda: os.path.exists(name), 600, "the download")
        peak = sampler.close()
        size = os.path.getsize(name)
        print(f"save of 256 MiB ({size / (1 << 30):.2f} GiB of listing): {took:.1f} s; peak: tab "
              f"{peak[0]:.0f} MiB, browser {peak[1]:.0f} MiB", flush=True)
        # Whatever is left behind (the download, a half-written file) goes.
        for leftover in os.listdir(downloads):
            os.unlink(os.path.join(downloads, leftover))
    finally:
        page_test.stop_browser(driver)
        for path in (big, save):
            os.unlink(path)


def go(page, driver, offset):
    goto = page.element("goto")
    goto.clear()
    goto.send_keys(f"0x{offset:x}" + Keys.ENTER)
    page_test.wait_for(lambda: f"Offset {offset:x}h" in page.element("status").text)


# At each place, a wheel step (3 rows, then 40) every frame for two seconds: the gaps between frames and
# the frames that drew a row still waiting for the worker.
WHEEL = """
  const [places, done] = [arguments[0], arguments[arguments.length - 1]];
  const listing = document.getElementById('listing');
  const firstLine = () => Number(listing.querySelector('.row[data-line]').dataset.line);
  const results = [];
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    for (const [where, rows] of places) {
      listing.scrollTop = (listing.scrollHeight - listing.clientHeight) * where;
      await frame(); // the scroll event, and the rows drawn there
      await frame();
      while (listing.querySelector('.row.waiting')) await frame();
      // Down, or up from the end.
      const step = (where > 0.99 ? -rows : rows) * 18;
      const gaps = [];
      let waiting = 0;
      const before = firstLine();
      let last = await frame();
      const end = last + 2000;
      while (last < end) {
        listing.dispatchEvent(new WheelEvent('wheel', { deltaY: step, deltaMode: 0,
                                                        bubbles: true, cancelable: true }));
        const now = await frame();
        gaps.push(now - last);
        last = now;
        if (listing.querySelector('.row.waiting')) waiting++;
      }
      gaps.sort((a, b) => a - b);
      results.push([where, rows, gaps.length, gaps[Math.floor(gaps.length * 0.95)],
                    gaps[gaps.length - 1], waiting, Math.abs(firstLine() - before)]);
    }
    done(results);
  })();"""


def wheel(driver):
    places = [[where, rows] for rows in (3, 40) for where in (0.05, 0.3, 0.5, 0.75, 0.999)]
    for where, rows, frames, p95, longest, waiting, moved in driver.execute_async_script(
            WHEEL, places):
        print(f"  at {where:.0%}, {rows} rows a frame: {frames} frames, 95% within {p95:.1f} ms, "
              f"longest {longest:.1f} ms, {waiting} drew a row still coming; "
              f"{moved:,} rows scrolled", flush=True)


def find_all(page):
    find = page.element("find")
    find.clear()
    find.send_keys("(b,si)" + Keys.ENTER)
    page_test.wait_for(lambda: page.element("find-status").text.startswith("Match "), 300)


if __name__ == "__main__":
    main()
