#!/usr/bin/python3
"""Times the page's listing in headless Chromium beside the native program, on the same bytes.

    web_bench.py VORN PAGE_DIR SCRATCH ROUNDS NAME=INPUT...

For each input:
- native: `vorn INPUT > FILE`, wall time around spawn and wait4 (the last round's file is
  removed first, outside the timing); the first round is a warm-up.
- page, warm: window.vorn.list(bytes) in one loaded page, timed in the page around the call
  (performance.now() before the call and when its promise resolves); one warm-up call first.
- page, first: for every round a new browser (nothing compiled is kept from an earlier load),
  the page loaded, then the first window.vorn.list call on it, made as soon as the bytes are
  read in (right after the load event); the engine's start is part of what it waits for.
- page view: for every round a new browser and the page's own file input, from picking the
  file to its first rows on screen, and to the index of every row built (the page keeps the
  file, lists it once to note where every 256th row starts, and lists the rows in view again
  from there).
- page find: in each of those browsers, once the index is whole (and, for an input the page
  makes its outline of, the outline too, a pass of the same worker that find would wait for),
  a rare text typed into the page's find box and Enter: the time to the first match on screen
  and until the whole count is known ("Match 1 of N"), both on the page's clock (a
  MutationObserver on the find's status, from the Enter's keydown). N is checked against the
  rows of the native listing that hold the text, case-insensitive, as the page's find matches.
Medians are reported, and the page's speed as a share of the native speed (native time /
page time; 1 is as fast). Every listing the page gives is checked against the native one
(length and SHA-256) once per input.
"""

import contextlib
import hashlib
import os
import re
import shutil
import statistics
import sys
import time

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import headless_chromium  # noqa: E402  the browser as the browser tests start it
from page_clocks import FIND_CLOCKS  # noqa: E402  the page's own clock, as its tests read it

def run_native(vorn, path, out):
    try:
        os.unlink(out)
    except FileNotFoundError:
        pass
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(vorn, [vorn, path], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1)])
        _, status, _ = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"web_bench: {vorn} {path} failed")
    return wall


def start_browser():
    chromium = os.environ.get("VORN_CHROMIUM") or shutil.which("chromium") or shutil.which(
        "chromium-browser")
    driver_path = os.environ.get("VORN_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not driver_path:
        sys.exit("web_bench: needs chromium and chromedriver (Debian: chromium chromium-driver)")
    driver = headless_chromium.start(chromium, driver_path, "vorn-web-bench-")
    driver.set_script_timeout(600)
    return driver


@contextlib.contextmanager
def fresh_browser():
    driver = start_browser()
    try:
        yield driver
    finally:
        stop_browser(driver)


def stop_browser(driver):
    headless_chromium.stop(driver)


def load_bytes(driver, path):
    """Reads the file into window.benchBytes through a file input of the test's own."""
    driver.execute_script("""
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-input';
      input.hidden = true;
      document.body.append(input);""")
    driver.find_element("id", "bench-input").send_keys(path)
    driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const input = document.getElementById('bench-input');
      input.files[0].arrayBuffer().then((buffer) => {
        window.benchBytes = new Uint8Array(buffer);
        input.remove();
        done();
      });""")


TIME_LIST = """
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  window.vorn.list(window.benchBytes, {}).then((out) => {
    const elapsed = performance.now() - start;
    done([elapsed / 1000, out.length]);
  }, (error) => done([null, String(error)]));
"""

DIGEST = """
  const done = arguments[arguments.length - 1];
  window.vorn.list(window.benchBytes, {}).then(async (out) => {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', out));
    done([out.length, [...digest].map((b) => b.toString(16).padStart(2, '0')).join('')]);
  });
"""


# Rare texts to find, one per input name: few rows hold them.
NEEDLES = {"real": "trap #$1a", "random": "trap #$21", "code": "gs:blt.w"}
# Inputs up to this size get the page's outline (its table of jumps) after the index.
OUTLINE_LIMIT = 16 << 20




def rows_holding(listing, needle):
    """The lines of `listing` that hold `needle`, case-insensitive (ASCII, as the page's)."""
    low = listing.lower()
    needle = needle.lower().encode()
    rows = at = 0
    while (at := low.find(needle, at)) >= 0:
        rows += 1
        at = low.find(b"\n", at)
        if at < 0:
            break
    return rows


def wait_until(driver, script, what, timeout=300, pause=0.005):
    deadline = time.monotonic() + timeout
    while not (value := driver.execute_script(script)):
        if time.monotonic() > deadline:
            sys.exit(f"web_bench: timed out waiting for {what}")
        time.sleep(pause)
    return value


def time_find(driver, needle, size, name):
    """Finds `needle` in the listed page: (first match shown, whole count, N) in seconds."""
    wait_until(driver, "return document.getElementById('summary').textContent"
               ".includes('lines of listing')", f"{name}'s listing")
    if size <= OUTLINE_LIMIT:
        wait_until(driver, "return document.getElementById('listing').dataset.jumps === 'table'",
                   f"{name}'s outline")
    driver.execute_script(FIND_CLOCKS)
    driver.find_element("id", "find").send_keys(needle + Keys.ENTER)
    times = wait_until(driver, "const t = window.findClocks;"
                       "return t.counted && t.shown ? t : null;", f"find in {name}")
    m = re.fullmatch(r"Match [\d,]+ of ([\d,]+)", times["countText"])
    if not m:
        sys.exit(f"web_bench: find of {needle!r} in {name} said {times['countText']!r}")
    return ((times["shown"] - times["asked"]) / 1000, (times["counted"] - times["asked"]) / 1000,
            int(m.group(1).replace(",", "")))


def page_url(page_dir):
    return "file://" + os.path.join(os.path.abspath(page_dir), "index.html")


def main():
    vorn, page_dir, scratch, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    inputs = [a.split("=", 1) for a in sys.argv[5:]]
    url = page_url(page_dir)
    driver = start_browser()
    summary = []
    try:
        driver.get(url)
        version = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.vorn.list(new Uint8Array(0), {}).then(() => window.vorn.version).then(done);")
        browser = driver.capabilities.get("browserVersion", "?")
        print(f"page: vorn {version} in Chromium {browser}, headless; {rounds} rounds")
        print("load average at the start " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
        print()
        for name, path in inputs:
            path = os.path.abspath(path)
            size = os.path.getsize(path)
            out = os.path.join(scratch, name + ".web-native.lst")
            native = [run_native(vorn, path, out) for _ in range(rounds + 1)][1:]
            with open(out, "rb") as f:
                native_listing = f.read()
            os.unlink(out)
            expected = (len(native_listing), hashlib.sha256(native_listing).hexdigest())
            needle = NEEDLES[name]
            holding = rows_holding(native_listing, needle)
            del native_listing

            # Warm: one page, one warm-up call, then the timed calls.
            driver.get(url)
            load_bytes(driver, path)
            got = tuple(driver.execute_async_script(DIGEST))
            if got != expected:
                sys.exit(f"web_bench: the page's listing of {name} differs from vorn's: "
                         f"{got} against {expected}")
            warm = []
            for _ in range(rounds):
                elapsed, length = driver.execute_async_script(TIME_LIST)
                if elapsed is None or length != expected[0]:
                    sys.exit(f"web_bench: vorn.list failed on {name}: {length}")
                warm.append(elapsed)

            # First: a new browser each round.
            first = []
            for _ in range(rounds):
                with fresh_browser() as cold:
                    cold.get(url)
                    load_bytes(cold, path)
                    elapsed, length = cold.execute_async_script(TIME_LIST)
                if elapsed is None or length != expected[0]:
                    sys.exit(f"web_bench: vorn.list failed on {name}: {length}")
                first.append(elapsed)

            # The view: the page's own file input, in a new browser each round; the first rows
            # on screen, then the index of every row built.
            view, shown, found, counted = [], [], [], []
            for _ in range(rounds):
                with fresh_browser() as cold:
                    cold.get(url)
                    start = time.perf_counter()
                    cold.find_element("id", "file").send_keys(path)
                    while not cold.execute_script(
                            "return document.querySelector("
                            "'#listing .row[data-line=\"3\"]:not(.waiting)')"):
                        time.sleep(0.002)
                    shown.append(time.perf_counter() - start)
                    while cold.execute_script(
                            "return document.getElementById('listing')"
                            ".getAttribute('aria-busy') !== 'false'"):
                        time.sleep(0.005)
                    view.append(time.perf_counter() - start)
                    first_match, whole, total = time_find(cold, needle, size, name)
                if total != holding:
                    sys.exit(f"web_bench: the page's find counted {total} rows holding "
                             f"{needle!r} in {name}, vorn's listing {holding}")
                found.append(first_match)
                counted.append(whole)

            t_native = statistics.median(native)
            t_warm = statistics.median(warm)
            t_first = statistics.median(first)
            t_view = statistics.median(view)
            rows = f"{expected[0] / 1e6:.1f} MB of listing"
            print(f"== {name}: {size} bytes in, {rows} (medians of {rounds})")
            print(f"  native to a file {t_native:.3f} s ({size / t_native / 1e6:.1f} MB/s)")
            print(f"  page warm  {t_warm:.3f} s ({size / t_warm / 1e6:.1f} MB/s), "
                  f"{t_native / t_warm:.2f} of native speed; runs "
                  + " ".join(f"{x:.3f}" for x in warm))
            print(f"  page first {t_first:.3f} s ({size / t_first / 1e6:.1f} MB/s), "
                  f"{t_native / t_first:.2f} of native speed; runs "
                  + " ".join(f"{x:.3f}" for x in first))
            print(f"  page view: first rows on screen {statistics.median(shown):.3f} s, "
                  f"every row indexed {t_view:.3f} s ({t_view / t_native:.2f} of native time)")
            t_count = statistics.median(counted)
            print(f"  page find \"{needle}\", {holding} matches (as vorn's listing): first match "
                  f"{statistics.median(found):.3f} s, all counted {t_count:.3f} s "
                  f"({t_count / t_view:.2f} of the index's time); runs "
                  + " ".join(f"{a:.3f}/{b:.3f}" for a, b in zip(found, counted)))
            print("  load average " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
            print(flush=True)
            summary.append((name, t_native / t_warm, t_native / t_first))
    finally:
        stop_browser(driver)

    for name, warm, first in summary:
        print(f"{'met ' if warm >= 0.5 else 'MISSED'}  {name}: warm page >= 1/2 native speed: "
              f"{warm:.2f}")
        print(f"{'met ' if first >= 1 / 3 else 'MISSED'}  {name}: first listing >= 1/3 native "
              f"speed: {first:.2f}")


if __name__ == "__main__":
    main()
