#!/usr/bin/python3
"""The page in headless Chromium, against the command line.

    page_test.py --page DIR --vorn VORN --sample hello.com --version X.Y.Z [--group NAME]...
                 [PART OF A TEST NAME]...

DIR holds the built page (index.html and what it loads). Prints a line starting with
"vorn-skip:" and exits 0 when Chromium, chromedriver, Selenium or the page is missing.
The groups: page (the controls), api (window.vorn.list), large (a listing of several MiB),
network (nothing leaves the page), server (the page from a static web server).
"""

import argparse
import base64
import bisect
import hashlib
import http.server
import itertools
import json
import os
import pty
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import headless_chromium  # noqa: E402  the browser as every browser test starts it
import page_clocks  # noqa: E402  the page's own clock, as the benchmark reads it too

SKIP = "vorn-skip:"


def skip_all(reason):
    print(f"{SKIP} {reason}")
    sys.exit(0)


ARGS = None  # set in main()


# --- The command line: what the page must match -------------------------------------------


def write_input(data):
    handle = tempfile.NamedTemporaryFile(prefix="vorn-web-", suffix=".bin", delete=False)
    with handle:
        handle.write(data)
    return handle.name


def native_file_listing(data):
    """What `vorn FILE > FILE.lst` writes."""
    path = write_input(data)
    try:
        return subprocess.run([ARGS.vorn, path], capture_output=True, check=True).stdout
    finally:
        os.unlink(path)


def native_terminal_listing(data, utf8=True):
    """What vorn writes to a terminal (a pseudo-terminal in raw mode, so nothing is translated),
    in a UTF-8 locale or in the C locale."""
    path = write_input(data)
    master, slave = pty.openpty()
    try:
        tty.setraw(slave)
        env = dict(os.environ, LC_ALL="C.UTF-8" if utf8 else "C", TERM="xterm")
        child = subprocess.Popen([ARGS.vorn, path], stdin=subprocess.DEVNULL, stdout=slave,
                                 stderr=subprocess.PIPE, env=env)
        # Standard error read from the start on a thread of its own: read after the wait, a
        # full pipe would hold the command up for ever.
        errors = []
        reader = threading.Thread(target=lambda: errors.append(child.stderr.read()), daemon=True)
        reader.start()
        os.close(slave)
        slave = None
        out = bytearray()
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # EIO once the child has closed its side
                break
            if not chunk:
                break
            out += chunk
        child.wait()
        reader.join()
        child.stderr.close()
        if child.returncode != 0:
            raise AssertionError(f"vorn exited with {child.returncode}: {errors[0]}")
        return bytes(out)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
        os.unlink(path)


def screen_line(raw):
    """The line a terminal shows for the bytes of one line: each ESC[<n>G moves the cursor to
    column n, and what follows overwrites the cells from there."""
    raw = raw.decode("utf-8", "replace")
    cells = []
    column = 0
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "\x1b" and raw[i + 1:i + 2] == "[":
            j = i + 2
            while j < len(raw) and raw[j].isdigit():
                j += 1
            if raw[j:j + 1] == "G":
                column = max(1, int(raw[i + 2:j] or "1")) - 1
            i = j + 1
            continue
        if c >= " ":
            cells.extend(" " * (column + 1 - len(cells)))
            cells[column] = c
            column += 1
        i += 1
    return "".join(cells)


class ScreenLines:
    """The lines a terminal shows for a listing, each drawn when it is asked for."""

    def __init__(self, terminal_bytes):
        self.raw = terminal_bytes.split(b"\n")
        if self.raw and self.raw[-1] == b"":
            self.raw.pop()  # after the last line end

    def __len__(self):
        return len(self.raw)

    def __getitem__(self, i):
        return screen_line(self.raw[i])

    def holding(self, text):
        """The numbers of the lines whose bytes hold `text` (bytes)."""
        return [i for i, line in enumerate(self.raw) if text in line]


def screen_lines(terminal_bytes):
    lines = ScreenLines(terminal_bytes)
    return [lines[i] for i in range(len(lines))]


def file_rows(lines):
    """(line number, input offset, bytes echoed, line) of each row of a file listing's lines: a
    row's offset is the bytes that the echoes before it show. The rows stand after the banner
    and before the closing line and the empty line before it, which a listing that ends inside
    a run of prefixes has not."""
    at = 0
    end = len(lines) - 2 if lines[-2] == "" else len(lines) - 1
    for number in range(3, end):
        line = lines[number]
        echoed = len(re.match(r"(?:[0-9a-f]{4} (?=[0-9A-F]))?([0-9A-F]*)", line).group(1)) // 2
        yield number, at, echoed, line
        at += echoed


# --- The browser ---------------------------------------------------------------------------


def find_tool(variable, names):
    if os.environ.get(variable):
        path = os.environ[variable]
        return path if os.access(path, os.X_OK) else None
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def start_browser(downloads=None, performance_log=False):
    logging = {"browser": "ALL"}
    if performance_log:
        logging["performance"] = "ALL"
    driver = headless_chromium.start(ARGS.chromium, ARGS.chromedriver, "vorn-web-profile-",
                                     logging)
    driver.set_script_timeout(300)
    if downloads:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": downloads})
    return driver


def stop_browser(driver):
    headless_chromium.stop(driver)


def page_url():
    return "file://" + os.path.join(os.path.abspath(ARGS.page), "index.html")


def wait_for(condition, timeout=60, what="the page"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


# Uint8Array from base64 in the page and back; bytes cross the driver as base64 text.
TO_BYTES = "const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));"
FROM_BYTES = """
function toBase64(array) {
  let text = "";
  for (let i = 0; i < array.length; i += 0x8000)
    text += String.fromCharCode.apply(null, array.subarray(i, i + 0x8000));
  return btoa(text);
}"""


def b64(data):
    return base64.b64encode(data).decode()


def unb64(text):
    return base64.b64decode(text)


def api_list(driver, data, options):
    """window.vorn.list(bytes, options) in the page: the bytes, or the error's name and
    message."""
    result = driver.execute_async_script(
        FROM_BYTES + TO_BYTES + """
        const done = arguments[arguments.length - 1];
        window.vorn.list(bytes, arguments[1]).then(
          (out) => done({ ok: true, bytes: toBase64(out), type: out.constructor.name }),
          (error) => done({ ok: false, name: error.name, message: error.message }));
        """, b64(data), options)
    if result["ok"]:
        result["bytes"] = unb64(result["bytes"])
    return result


class PageDriver:
    """The controls of the page, as a person uses them."""

    def __init__(self, driver):
        self.d = driver

    def open(self, fragment="", picker=False):
        self.d.get(page_url() + fragment)
        self.wait_started()
        if not picker:
            # A headless browser shows no file chooser: saving takes the download's way.
            self.d.execute_script("delete window.showSaveFilePicker;")

    def wait_started(self):
        wait_for(lambda: self.d.execute_script(
            "return !!(window.vorn && window.vorn.started)"), what="the page's modules")

    def element(self, id_):
        return self.d.find_element("id", id_)

    def message(self):
        return self.element("message").text

    def summary(self):
        return self.element("summary").text

    def wait_listed(self, timeout=120):
        """Waits for the listing of what was given (the page takes the last one away at once)
        or for an error message."""
        wait_for(lambda: self.d.execute_script("""
          const listing = document.getElementById('listing');
          if (listing.getAttribute('aria-busy') === 'true') return false;
          return document.getElementById('summary').textContent !== '' ||
                 document.getElementById('message').classList.contains('error');"""),
                 timeout, "a listing")

    def pick(self, path):
        self.element("file").send_keys(path)
        self.wait_listed()

    def paste(self, text):
        box = self.element("hex")
        box.clear()
        # Set as the clipboard would give it; send_keys would take each new line as Enter.
        self.d.execute_script("arguments[0].value = arguments[1];", box, text)
        self.element("list-hex").click()
        self.wait_listed()

    def visible_rows(self):
        """(line number, text) of the rows drawn in the listing, without the offset gutter;
        waits for rows still coming from the worker."""
        script = """
          const rows = [...document.querySelectorAll('#listing .row[data-line]')]
            .filter((row) => !row.hidden);
          if (rows.some((row) => row.classList.contains('waiting'))) return null;
          return { rows: rows.map((row) => [Number(row.dataset.line),
                                            row.querySelector('.t').textContent]) };"""
        return wait_for(lambda: self.d.execute_script(script), what="the rows in view")["rows"]

    def line_count(self):
        return self.d.execute_script("""
          const text = document.getElementById('summary').textContent;
          const m = /([\\d,]+) lines/.exec(text);
          return m ? Number(m[1].replace(/,/g, '')) : 0;""")

    def all_rows(self):
        """Every line of the listing, read off the screen page by page (Home, then Page
        Down), as a person scrolling it would see them."""
        from selenium.webdriver.common.keys import Keys
        listing = self.element("listing")
        listing.send_keys(Keys.HOME)
        count = self.line_count()
        seen = {}
        for _ in range(count + 2):
            for line, text in self.visible_rows():
                seen[line] = text
            if len(seen) >= count:
                break
            listing.send_keys(Keys.PAGE_DOWN)
        return [seen[i] for i in range(count)]


# --- Tests ---------------------------------------------------------------------------------


class BrowserCase(unittest.TestCase):
    downloads = None
    performance_log = False

    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp(prefix="vorn-web-downloads-")
        cls.driver = start_browser(cls.downloads, cls.performance_log)
        cls.page = PageDriver(cls.driver)

    @classmethod
    def tearDownClass(cls):
        stop_browser(cls.driver)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def selected(self):
        return self.driver.execute_script("""
          return [...document.querySelectorAll('#listing .row.selected')]
            .map((row) => Number(row.dataset.line));""")

    def file_lines(self, data):
        return native_file_listing(data).decode("cp437").split("\n")[:-1]

    def saved_file(self, name, timeout=120):
        path = os.path.join(self.downloads, name)
        wait_for(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"),
                 timeout, f"the download of {name}")
        # The file is complete once its size holds still.
        size = -1
        while size != os.path.getsize(path):
            size = os.path.getsize(path)
            time.sleep(0.2)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        return data


# The bytes of the README's examples and the forms that draw differently on a terminal.
TERMINAL_CASES = [
    ("31-column echo overwritten by the text", "26 66 67 C7 80 78 56 34 12 EF BE AD DE"),
    ("29-column echo, nothing overwritten", "67 8B 04 25 78 56 34 12 90"),
    ("link written after the echo", "C8 10 00 01 C8 FF FF 00"),
    ("far pointer text in column 31", "EA 78 56 34 12 66 9A 78 56 34 12 00 10"),
    ("data rows, one without a position", "0F 00 F8 D6 26 D6 90"),
    ("prefixes that the input ends inside", "90 26 66"),
    ("a byte alone", "B8"),
]


class PageTest(BrowserCase):
    """The controls: file input, pasted hex, the shared link, find, save, keyboard, themes."""

    def setUp(self):
        self.page.open()

    def test_file_input_lists_the_sample_as_the_terminal_shows_it(self):
        with open(ARGS.sample, "rb") as f:
            sample = f.read()
        self.page.pick(os.path.abspath(ARGS.sample))
        self.assertIn(os.path.basename(ARGS.sample), self.page.summary())
        self.assertEqual(self.page.all_rows(), screen_lines(native_terminal_listing(sample)))

    def test_a_dropped_file_is_listed(self):
        self.page.paste("90")
        self.driver.execute_script(FROM_BYTES + TO_BYTES + """
          const files = new DataTransfer();
          files.items.add(new File([bytes], 'dropped.com'));
          const target = document.getElementById('listing');
          for (const type of ['dragenter', 'dragover', 'drop'])
            target.dispatchEvent(new DragEvent(type, { dataTransfer: files, bubbles: true,
                                                       cancelable: true }));""",
                                   b64(bytes.fromhex("B409CD21")))
        wait_for(lambda: "dropped.com" in self.page.summary(), what="the dropped file")
        self.page.wait_listed()
        self.assertEqual(self.page.all_rows(),
                         screen_lines(native_terminal_listing(bytes.fromhex("B409CD21"))))
        self.assertFalse(self.driver.execute_script(
            "return document.body.classList.contains('dropping')"))

    def test_pasted_hex_in_every_form_lists_the_same_bytes(self):
        forms = [
            ("spaced", "26 8B 47 08 C8 10 00 01"),
            ("packed", "268b4708c8100001"),
            ("0x and commas", "0x26, 0x8B, 0x47, 0x08, 0xC8, 0x10, 0x0, 0x1"),
            ("\\x", "\\x26\\x8b\\x47\\x08\\xc8\\x10\\x00\\x01"),
            ("over lines", "26 8B\n  47 08\r\nC8,10\n\n0001\n"),
        ]
        expected = screen_lines(native_terminal_listing(bytes.fromhex("268B4708C8100001")))
        for name, text in forms:
            with self.subTest(form=name):
                self.page.paste(text)
                self.assertEqual(self.page.message(), "")
                self.assertEqual(self.page.all_rows(), expected)

    def test_pasting_lists_at_once(self):
        box = self.page.element("hex")
        box.click()
        # What a paste does: the text lands in the box, then the paste event.
        self.driver.execute_script("""
          arguments[0].value = '0x26,0x8B,0x47,0x08';
          arguments[0].dispatchEvent(new ClipboardEvent('paste', { bubbles: true }));""", box)
        self.page.wait_listed()
        self.assertEqual(self.page.all_rows(),
                         screen_lines(native_terminal_listing(bytes.fromhex("268B4708"))))

    def test_rows_are_drawn_as_the_terminal_shows_them(self):
        for name, hex_text in TERMINAL_CASES:
            with self.subTest(case=name):
                self.page.paste(hex_text)
                self.assertEqual(self.page.all_rows(),
                                 screen_lines(native_terminal_listing(bytes.fromhex(hex_text))))
        # The README's example, as it stands there.
        self.page.paste(TERMINAL_CASES[0][1])
        self.assertIn("0001 266667C78078563412EFBEADes:move.l #$deadbeef,$12345678.l(Ae)",
                      self.page.all_rows())

    def test_bad_hex_names_the_character_and_its_place_and_lists_nothing(self):
        self.page.paste("90 90")  # a listing that the bad input must take away
        cases = [
            ("26 8B 4G 08", ["“G”", "line 1, column 8"]),
            ("26 8B\n47 0z", ["“z”", "line 2, column 5"]),
            ("0x26, 0y8B", ["“y”", "line 1, column 8"]),
            ("26\u00a08B\u200b47", ["U+200B", "line 1, column 6"]),
            ("268", ["“268”", "line 1, column 1", "odd number"]),
            ("0x268B", ["“0x268B”", "more than one byte"]),
            ("26 0x", ["“0x”", "line 1, column 4"]),
            # Lines counted past blank ones; a character outside the BMP named whole.
            ("26\n8B\n\n47 \U0001F600 08", ["“\U0001F600”", "line 4, column 4"]),
            ("90\n90\n  db", ["“db”", "line 3, column 3"]),
            ("   \n ", ["No bytes"]),
        ]
        for text, parts in cases:
            with self.subTest(text=text):
                self.page.paste(text)
                message = self.page.message()
                for part in parts:
                    self.assertIn(part, message)
                self.assertEqual(self.page.element("message").get_attribute("role"), "alert")
                self.assertEqual(self.page.visible_rows(), [])
                self.assertFalse(self.page.element("save").is_enabled())

    def test_outside_text_is_shown_as_text(self):
        markup = '<img src=x onerror="window.hacked=1">'
        self.page.paste(markup)
        self.assertIn("“<”", self.page.message())
        folder = tempfile.mkdtemp(prefix="vorn-web-names-")
        try:
            name = "<b>bold<b><img src=x onerror=window.hacked=1>.com"
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(b"\x90\xc3")
            self.page.pick(path)
            self.assertIn(name, self.page.summary())
            self.page.open("#hex=" + "%3Cimg%20src%3Dx%20onerror%3Dwindow.hacked%3D1%3E")
            self.assertIn("“<”", self.page.message())
        finally:
            shutil.rmtree(folder)
        self.assertEqual(self.driver.execute_script(
            "return [window.hacked, document.querySelectorAll('img, b').length]"), [None, 0])

    def test_shared_link_lists_at_once(self):
        expected = screen_lines(native_terminal_listing(bytes.fromhex("268B4708")))
        for fragment in ("#hex=268B4708", "#hex=26%208b%2047%2008", "#hex=0x26,0x8b,0x47,0x08"):
            with self.subTest(fragment=fragment):
                self.page.open(fragment)
                self.page.wait_listed()
                self.assertEqual(self.page.all_rows(), expected)

        # The share button: from disk, a link would open on this machine only, so the box
        # holds the fragment that carries the bytes, and says so.
        self.page.open()
        self.page.paste("\\x66\\xb8\\x78\\x56\\x34\\x12")
        rows = self.page.all_rows()
        self.page.element("share").click()
        fragment = wait_for(lambda: self.page.element("share-link").get_attribute("value"))
        self.assertEqual(fragment, "#hex=66B878563412")
        self.assertIn("opened from disk", self.page.message())
        self.page.open(fragment)
        self.page.wait_listed()
        self.assertEqual(self.page.all_rows(), rows)

        # A file's link carries its name.
        self.page.pick(os.path.abspath(ARGS.sample))
        self.page.element("share").click()
        fragment = wait_for(lambda: self.page.element("share-link").get_attribute("value"))
        self.assertTrue(fragment.endswith("&name=hello.com"), fragment)
        self.page.open(fragment)
        self.page.wait_listed()
        self.assertTrue(self.page.summary().startswith("hello.com: 52 bytes"), self.page.summary())

    def test_malformed_link_gets_the_message_of_malformed_hex(self):
        for text, fragment in (("26 zz", "#hex=26%20zz"), ("26 8", "#hex=26%208"),
                               ("%E0%A4%A", "#hex=%E0%A4%A")):
            with self.subTest(fragment=fragment):
                self.page.open()
                self.page.paste(text)
                pasted = self.page.message()
                self.page.open(fragment)
                wait_for(self.page.message)
                self.assertEqual(self.page.message(), pasted)
                self.assertEqual(self.page.visible_rows(), [])

    def test_save_downloads_what_the_command_line_writes(self):
        with open(ARGS.sample, "rb") as f:
            sample = f.read()
        self.page.pick(os.path.abspath(ARGS.sample))
        self.page.element("save").click()
        name = os.path.basename(ARGS.sample) + ".lst"
        self.assertEqual(self.saved_file(name), native_file_listing(sample))

        self.page.paste("26 66 67 C7 80 78 56 34 12 EF BE AD DE")
        self.page.element("save").click()
        self.assertEqual(self.saved_file("bytes.lst"),
                         native_file_listing(bytes.fromhex("266667C78078563412EFBEADDE")))

    def found(self):
        """[line, marked text] of the row that find marked."""
        return wait_for(lambda: self.driver.execute_script("""
          const row = document.querySelector('#listing .row.found');
          return row && [Number(row.dataset.line),
                         [...row.querySelectorAll('mark')].map((m) => m.textContent).join('')];
        """), what="a found row")

    def test_find_jumps_to_the_next_row_holding_the_text(self):
        from selenium.webdriver.common.keys import Keys
        with open(ARGS.sample, "rb") as f:
            sample = f.read()
        lines = native_file_listing(sample).decode("cp437").split("\n")
        self.page.pick(os.path.abspath(ARGS.sample))
        find = self.page.element("find")
        status = self.page.element("find-status")

        def lines_holding(text):
            return [i for i, line in enumerate(lines) if text.lower() in line.lower()]

        # Case does not matter; Enter goes on from the row found last, round the end, and the
        # count says where the match stands.
        find.send_keys("TRAP #$21" + Keys.ENTER)
        first, second = lines_holding("trap #$21")
        self.assertEqual(self.found(), [first, "trap #$21"])
        wait_for(lambda: status.text == "Match 1 of 2", what="the count")
        find.send_keys(Keys.ENTER)
        wait_for(lambda: self.found()[0] == second, what="the second trap")
        wait_for(lambda: status.text == "Match 2 of 2", what="the second count")
        self.page.element("find-next").click()
        wait_for(lambda: self.found()[0] == first, what="the first trap again")
        wait_for(lambda: status.text == "Match 1 of 2 (went round to the top)",
                 what="the wrap notice")
        find.send_keys(Keys.SHIFT + Keys.ENTER)
        wait_for(lambda: self.found()[0] == second, what="the last trap, backwards")
        self.assertIn("went round to the end", status.text)
        self.assertIn("Shift+Enter", self.page.element("find-keys").text)

        # The rows as a file holds them: position, echo and text in one line, which the
        # terminal's grid draws apart.
        for text in ("0E push", "0001 0e push cs", "66b878563412 MOVE.L", "0012 66"):
            with self.subTest(text=text):
                find.clear()
                find.send_keys(text + Keys.ENTER)
                wait_for(lambda: self.found()[0] == lines_holding(text)[0], what=text)
                wait_for(lambda: status.text.startswith("Match 1 of 1"), what="one match")
        find.clear()
        find.send_keys("no such text" + Keys.ENTER)
        wait_for(lambda: "No row" in status.text)

    def keys(self, *keys, modifier=None):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.driver)
        if modifier:
            chain.key_down(modifier)
        chain.send_keys(*keys)
        if modifier:
            chain.key_up(modifier)
        chain.perform()

    def focused(self):
        return self.driver.execute_script("return document.activeElement.id")

    def test_the_keys_of_a_code_viewer(self):
        from selenium.webdriver.common.keys import Keys
        # Whether the page took each key from the browser, seen after the page's own handler.
        watch = """
          window.taken = [];
          window.addEventListener('keydown', (e) => {
            if (e.ctrlKey || e.key === 'F3') window.taken.push([e.key, e.defaultPrevented]);
          });"""
        self.driver.execute_script(watch)
        # The empty page has nothing to find: Ctrl+F and Ctrl+G stay the browser's.
        self.keys("f", modifier=Keys.CONTROL)
        self.keys("g", modifier=Keys.CONTROL)
        self.assertEqual(self.driver.execute_script("return window.taken"),
                         [["Control", False], ["f", False], ["Control", False], ["g", False]])
        self.assertNotEqual(self.focused(), "find")

        with open(ARGS.sample, "rb") as f:
            lines = native_file_listing(f.read()).decode("cp437").split("\n")
        first, second = [i for i, line in enumerate(lines) if "trap #$21" in line.lower()]
        self.page.pick(os.path.abspath(ARGS.sample))
        self.driver.execute_script(watch)
        find = self.page.element("find")
        status = self.page.element("find-status")
        find.send_keys("old text")
        focus_listing = "document.getElementById('listing').focus();"
        self.driver.execute_script(focus_listing)
        # Ctrl+F: the find box, its text selected to be typed over.
        self.keys("f", modifier=Keys.CONTROL)
        self.assertEqual(self.focused(), "find")
        self.assertEqual(self.driver.execute_script(
            "const f = document.getElementById('find'); return [f.selectionStart, f.selectionEnd]"),
            [0, len("old text")])
        self.assertIn(["f", True], self.driver.execute_script("return window.taken"))
        self.keys("TRAP #$21", Keys.ENTER)
        wait_for(lambda: self.found()[0] == first and status.text == "Match 1 of 2", what="match 1")
        # F3 and Shift+F3 from anywhere, the listing included.
        self.driver.execute_script(focus_listing)
        self.keys(Keys.F3)
        wait_for(lambda: self.found()[0] == second and status.text == "Match 2 of 2", what="F3")
        self.keys(Keys.F3, modifier=Keys.SHIFT)
        wait_for(lambda: self.found()[0] == first, what="Shift+F3")
        self.assertIn(["F3", True], self.driver.execute_script("return window.taken"))
        # Escape: back to the listing, the match selected; arrows then move from there.
        self.keys("/")
        self.assertEqual(self.focused(), "find")
        self.keys(Keys.ESCAPE)
        self.assertEqual(self.focused(), "listing")
        self.assertEqual(self.selected(), [first])
        self.keys(Keys.ARROW_DOWN)
        self.assertEqual(self.selected(), [first + 1])
        # Go to: Ctrl+G and g; Escape from it goes back too.
        self.keys("g", modifier=Keys.CONTROL)
        self.assertEqual(self.focused(), "goto")
        self.keys(Keys.ESCAPE)
        self.assertEqual(self.focused(), "listing")
        self.keys("g")
        self.assertEqual(self.focused(), "goto")
        # Typed into a box, / and g are text.
        self.page.element("hex").click()
        self.keys("g/")
        self.assertEqual(self.focused(), "hex")
        self.assertEqual(self.page.element("hex").get_attribute("value"), "g/")
        # ? lists the keys, and again hides them; the button says whether they show.
        keys = self.page.element("keys")
        self.driver.execute_script(focus_listing)
        self.assertFalse(keys.is_displayed())
        self.keys("?")
        self.assertTrue(keys.is_displayed())
        for key in ("Ctrl+F", "/", "F3", "Shift+F3", "Escape", "Ctrl+G", "Alt+Left", "?"):
            self.assertIn(key, keys.text)
        self.assertEqual(self.page.element("keys-button").get_attribute("aria-expanded"), "true")
        self.keys("?")
        self.assertFalse(keys.is_displayed())
        self.page.element("keys-button").click()
        self.assertTrue(keys.is_displayed())
        self.keys(Keys.ESCAPE)
        self.assertFalse(keys.is_displayed())

    def test_every_control_is_labelled_and_reached_by_the_keyboard(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.page.paste("90 90")
        controls = ["file", "hex", "list-hex", "find", "find-next", "find-previous", "save",
                    "share", "listing"]
        names = self.driver.execute_script("""
          return arguments[0].map((id) => {
            const e = document.getElementById(id);
            const label = [...(e.labels || [])].map((l) => l.textContent).join(' ');
            return (label || e.getAttribute('aria-label') || e.textContent).trim();
          });""", controls)
        for control, name in zip(controls, names):
            with self.subTest(control=control):
                self.assertTrue(name, f"{control} has no label")
        reached = []
        self.driver.execute_script("document.activeElement.blur(); window.focus();")
        for _ in range(30):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            reached.append(self.driver.execute_script("return document.activeElement.id"))
        for control in controls:
            self.assertIn(control, reached)

        # The listing scrolls from the keyboard: End shows the closing line.
        self.page.paste(" ".join(["90"] * 300))
        listing = self.page.element("listing")
        listing.send_keys(Keys.END)
        self.assertEqual(self.page.visible_rows()[-1], [self.page.line_count() - 1, "Thanxx..."])
        listing.send_keys(Keys.HOME)
        self.assertEqual(self.page.visible_rows()[0][0], 0)

    def test_colours_mark_mnemonics_registers_and_numbers(self):
        self.page.paste("BA 24 01 8B 46 FE")
        parts = self.driver.execute_script("""
          const kinds = {};
          for (const span of document.querySelectorAll('#listing .row span'))
            (kinds[span.className] = kinds[span.className] || []).push(span.textContent);
          return kinds;""")
        self.assertEqual(parts["m"], ["move.w", "move.w"])
        self.assertEqual(parts["n"], ["#$124", "$fe"])
        self.assertEqual(parts["r"], ["D", "Bp", "A"])
        self.assertEqual(parts["p"], ["0001", "0004"])
        self.assertEqual(parts["e"], ["BA0124", "8B46FE"])

    def test_light_and_dark_themes_follow_the_system(self):
        self.page.paste("90")

        def colours(scheme):
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            return self.driver.execute_script("""
              const style = getComputedStyle(document.getElementById('listing'));
              const m = getComputedStyle(document.querySelector('#listing .m'));
              return [style.backgroundColor, style.color, m.color];""")

        def brightness(css):
            r, g, b = [int(x) for x in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
            return (r + g + b) / 765

        try:
            light, dark = colours("light"), colours("dark")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.assertGreater(brightness(light[0]), 0.8)
        self.assertLess(brightness(dark[0]), 0.2)
        self.assertLess(brightness(light[1]), 0.3)
        self.assertGreater(brightness(dark[1]), 0.7)
        self.assertNotEqual(light[2], dark[2])

    def test_a_file_past_64_MiB_is_listed(self):
        from selenium.webdriver.common.keys import Keys
        folder = tempfile.mkdtemp(prefix="vorn-web-large-")
        try:
            path = os.path.join(folder, "disk.img")
            with open(path, "wb") as f:
                f.truncate((64 << 20) + 1)  # sparse: no disk space taken
            self.page.paste("90")
            self.page.pick(path)
            self.assertEqual(self.page.message(), "")
            self.assertIn("disk.img: 64.0 MiB", self.page.summary())
            # Its last lines, as a file holds them, against the command's.
            tail = subprocess.run(f"'{ARGS.vorn}' '{path}' | tail -n 6", shell=True,
                                  capture_output=True, check=True).stdout
            self.page.element("file-form").click()
            self.page.element("listing").send_keys(Keys.END)
            shown = [text for _, text in self.page.visible_rows()[-6:]]
            self.assertEqual(shown, tail.decode().split("\n")[:-1])
            self.assertEqual(self.page.line_count(), 3 + (32 << 20) + 1 + 2)
        finally:
            shutil.rmtree(folder)


    # --- What a person meets first ---------------------------------------------------------

    def emulate_width(self, width, height=800):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})

    def test_the_controls_fold_into_one_bar(self):
        """At 1366x768 the folded controls leave the listing 70 % of the height; folded stays
        folded across reloads, until unfolded."""
        packed = self.BRANCHES.replace(" ", "") * 40
        try:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": False})
            self.page.open(f"#hex={packed}")
            self.page.wait_listed()
            fold = self.page.element("fold")
            measure = """
              const tools = [...document.querySelectorAll('.tools > *')]
                .filter((e) => e.getClientRects().length > 0);
              const tops = new Set(tools.map((e) => Math.round(e.getBoundingClientRect().top +
                                                              e.getBoundingClientRect().height / 2)));
              return [document.getElementById('listing').getBoundingClientRect().height /
                        innerHeight,
                      tops.size, document.documentElement.scrollHeight <= innerHeight,
                      document.querySelector('header').getBoundingClientRect().height > 2,
                      document.getElementById('inputs').getClientRects().length > 0,
                      document.querySelector('.tools').scrollWidth <=
                        document.querySelector('.tools').clientWidth];"""
            share, unfolded_rows, _, header, inputs, _ = self.driver.execute_script(measure)
            self.assertEqual([header, inputs], [True, True])
            self.assertEqual(fold.get_attribute("aria-expanded"), "true")
            fold.click()
            share, rows, fits, header, inputs, bar = self.driver.execute_script(measure)
            self.assertGreaterEqual(share, 0.7)
            self.assertEqual([rows, fits, header, inputs, bar], [1, True, False, False, True])
            self.assertEqual([fold.get_attribute("aria-expanded"), fold.text],
                             ["false", "Controls"])
            # The keys still work folded: find, and the listing shows the match.
            self.page.element("find").send_keys("bsr.w\n")
            self.found()
            self.driver.refresh()
            self.page.wait_started()
            self.page.wait_listed()
            self.assertEqual(self.driver.execute_script(measure)[3:5], [False, False])
            self.page.element("fold").click()
            self.driver.refresh()
            self.page.wait_started()
            self.page.wait_listed()
            self.assertEqual(self.driver.execute_script(measure)[3:5], [True, True])
            # With nothing listed the inputs show, folded or not.
            self.page.element("fold").click()
            self.page.open()
            self.assertTrue(self.page.element("inputs").is_displayed())
        finally:
            self.driver.execute_script("localStorage.removeItem('vorn.folded')")
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    AXE_VERSION = "4.14.1"

    def axe_source(self):
        """axe-core from npm, installed into the test's scratch folder (never into the repo)."""
        # Beside the page, in the build tree that made it.
        scratch = os.path.join(os.path.dirname(os.path.abspath(ARGS.page)), "axe")
        script = os.path.join(scratch, "node_modules", "axe-core", "axe.min.js")
        marker = os.path.join(scratch, f"version-{self.AXE_VERSION}")
        if not (os.path.exists(script) and os.path.exists(marker)):
            npm = shutil.which("npm")
            if not npm:
                self.skipTest("npm is not installed: axe-core cannot be installed")
            os.makedirs(scratch, exist_ok=True)
            subprocess.run([npm, "install", "--no-save", "--no-audit", "--no-fund", "--prefix",
                            scratch, f"axe-core@{self.AXE_VERSION}"], check=True,
                           capture_output=True, timeout=300)
            open(marker, "w").close()
        with open(script, encoding="utf-8") as f:
            return f.read()

    def axe_violations(self, source):
        """Every violation that axe-core finds in the page as it is, as 'rule: targets'."""
        self.driver.execute_script(source)
        found = self.driver.execute_async_script("""
          const done = arguments[arguments.length - 1];
          axe.run(document, { resultTypes: ['violations'] }).then(
            (r) => done(r.violations.map((v) => `${v.id} (${v.impact}): ` +
                                         v.nodes.map((n) => n.target.join(' ')).join(', '))),
            (e) => done([`axe failed: ${e}`]));""")
        return found

    def test_axe_finds_no_violation(self):
        """axe-core on the empty page, with a listing, with find and go to in use, the keys
        shown and the controls folded, in both schemes, on a desktop and on phones."""
        from selenium.webdriver.common.keys import Keys
        source = self.axe_source()
        packed = self.BRANCHES.replace(" ", "")

        def empty():
            self.page.open()

        def listed():
            self.page.open(f"#hex={packed}&at=5")
            self.page.wait_listed()
            wait_for(lambda: self.selected() == [7], what="the row at 5")

        def finding():
            listed()
            self.page.element("find").send_keys("nop" + Keys.ENTER)
            self.found()
            goto = self.page.element("goto")
            goto.send_keys("p0003" + Keys.ENTER)
            wait_for(lambda: self.page.element("goto-status").text, what="go to's status")
            self.page.element("find").click()

        def keys_folded():
            listed()
            self.page.element("keys-button").click()
            self.page.element("fold").click()

        def refused():
            self.page.open()
            self.page.paste("db 26")

        try:
            for scheme in ("light", "dark"):
                self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                for width in (None, 320, 390):
                    if width:
                        self.emulate_width(width)
                    else:
                        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                    for state in (empty, listed, finding, keys_folded, refused):
                        with self.subTest(scheme=scheme, width=width, state=state.__name__):
                            state()
                            violations = self.axe_violations(source)
                            self.driver.execute_script("localStorage.removeItem('vorn.folded')")
                            self.assertEqual(violations, [])
        finally:
            self.driver.execute_script("localStorage.removeItem('vorn.folded')")
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_narrow_screens_never_scroll_sideways(self):
        try:
            for listed in (False, True):
                if listed:
                    self.page.paste("26 66 67 C7 80 78 56 34 12 EF BE AD DE " * 20)
                for width in (320, 360, 375, 414, 480, 540, 552, 768):
                    with self.subTest(width=width, listed=listed):
                        self.emulate_width(width)
                        sizes = self.driver.execute_script("""
                          const listing = document.getElementById('listing');
                          return [document.documentElement.scrollWidth, innerWidth,
                                  ...[...document.querySelectorAll('body *')]
                                    .filter((e) => e.offsetParent !== null &&
                                                   !e.closest('#listing'))
                                    .map((e) => e.getBoundingClientRect().right)
                                    .filter((right) => right > innerWidth + 0.5)];""")
                        self.assertEqual(sizes[:2], [width, width], sizes)
                        self.assertEqual(sizes[2:], [])
            # The listing scrolls on its own.
            self.emulate_width(320)
            self.assertTrue(self.driver.execute_script("""
              const l = document.getElementById('listing');
              return l.scrollWidth > l.clientWidth;"""))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_on_a_phone_the_listing_is_scrolled_to(self):
        # The controls fill a phone's first screen; once something is listed, the page
        # scrolls down to it, whole on the screen with the summary above it, whether a file
        # or pasted bytes.
        big = write_input(random.Random(5).randbytes(3 << 20))  # shown while it is indexed
        self.addCleanup(os.unlink, big)
        try:
            for width, height in ((360, 740), (320, 568)):
                for how in ("file", "hex", "big file"):
                    with self.subTest(width=width, how=how):
                        self.emulate_width(width, height)
                        self.page.open()
                        if how == "hex":
                            self.page.paste("90 " * 200)
                        else:
                            self.page.pick(big if how == "big file" else
                                           os.path.abspath(ARGS.sample))
                        place = wait_for(lambda: self.driver.execute_script("""
                          const top = (id) => document.getElementById(id)
                                                .getBoundingClientRect().top;
                          const rows = [...document.querySelectorAll('#listing .row[data-line]')]
                            .filter((r) => !r.hidden && r.getBoundingClientRect().bottom <=
                                                        innerHeight);
                          const bottom = document.getElementById('listing')
                                           .getBoundingClientRect().bottom;
                          return scrollY > 0 && bottom <= innerHeight + 0.5 &&
                                 [top('summary'), bottom, rows.length,
                                  document.activeElement.id];"""), timeout=10,
                                         what="the listing scrolled to")
                        summary, bottom, rows, focused = place
                        self.assertGreaterEqual(summary, 0)
                        self.assertLessEqual(bottom, height + 0.5)
                        self.assertGreaterEqual(rows, 10)
                        self.assertEqual(focused, "listing")
            # Wide, the page stays where it is: the listing is on the first screen already.
            self.emulate_width(1280, 800)
            self.page.open()
            self.page.pick(os.path.abspath(ARGS.sample))
            self.assertEqual(self.driver.execute_script("return scrollY"), 0)
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_the_inputs_show_what_is_listed(self):
        self.page.paste("90 C3")
        self.page.element("share").click()
        wait_for(lambda: self.driver.execute_script("return location.hash") == "#hex=90C3")
        # A file: the stale link goes, the hex box empties, the file input names the file.
        self.page.pick(os.path.abspath(ARGS.sample))
        state = self.driver.execute_script("""
          const file = document.getElementById('file');
          return [location.hash, document.getElementById('hex').value,
                  file.files.length ? file.files[0].name : null];""")
        self.assertEqual(state, ["", "", "hello.com"])
        self.driver.refresh()
        self.page.wait_started()
        self.assertEqual(self.page.visible_rows(), [])
        # Hex: the file input empties.
        self.page.pick(os.path.abspath(ARGS.sample))
        self.page.paste("CD 21")
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('file').files.length"), 0)
        self.assertTrue(self.page.summary().startswith("bytes: 2 bytes"))

    def test_the_share_button_says_why_it_is_off(self):
        self.page.paste("90 " * (32 << 10) + "90")
        self.assertFalse(self.page.element("share").is_enabled())
        reason = self.page.element("share-reason")
        self.assertTrue(reason.is_displayed())
        self.assertIn("at most 32.0 KiB", reason.text)
        self.page.paste("90")
        self.assertTrue(self.page.element("share").is_enabled())
        self.assertEqual(reason.text, "")

    def test_sizes_are_worded_right(self):
        for text, words in (("90", "bytes: 1 byte,"), ("90 90", "bytes: 2 bytes,")):
            with self.subTest(text=text):
                self.page.paste(text)
                self.assertTrue(self.page.summary().startswith(words), self.page.summary())

    def test_focus_goes_to_the_listing_once_it_shows(self):
        from selenium.webdriver.common.keys import Keys
        self.page.pick(os.path.abspath(ARGS.sample))
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"),
                         "listing")
        self.page.paste(" ".join(["90"] * 300))
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"),
                         "listing")
        top = self.page.visible_rows()[0][0]
        self.driver.switch_to.active_element.send_keys(Keys.PAGE_DOWN)
        self.assertGreater(self.page.visible_rows()[0][0], top)

    def test_text_can_be_dragged_into_the_hex_box(self):
        cancelled = self.driver.execute_script("""
          const out = {};
          for (const [kind, fill] of [['text', (d) => d.setData('text/plain', '90 90')],
                                      ['file', (d) => d.items.add(new File(['x'], 'x.com'))]]) {
            const data = new DataTransfer();
            fill(data);
            const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true,
                                                     cancelable: true });
            document.getElementById('hex').dispatchEvent(over);
            out[kind] = over.defaultPrevented;
          }
          return out;""")
        # The page takes files wherever they are dropped, and leaves text to the box.
        self.assertEqual(cancelled, {"text": False, "file": True})

    def test_every_text_drawn_has_a_contrast_of_4_5(self):
        from selenium.webdriver.common.keys import Keys
        self.page.paste("0E 1F BA 24 01 B4 09 CD 21 EB FE 26 66 67 C7 80 78 56 34 12 EF BE AD DE")
        self.page.element("find").send_keys("#$21" + Keys.ENTER)
        self.found()
        self.page.element("listing").send_keys(Keys.ARROW_DOWN)  # a selected row as well
        script = """
          function rgb(css) { return css.match(/[\\d.]+/g).slice(0, 4).map(Number); }
          function background(e) {
            for (; e; e = e.parentElement) {
              const c = rgb(getComputedStyle(e).backgroundColor);
              if (c.length < 4 || c[3] > 0) return c.slice(0, 3);
            }
            return [255, 255, 255];
          }
          function luminance([r, g, b]) {
            const f = (c) => (c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
            return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
          }
          const out = [];
          const texts = [...document.querySelectorAll('body *')].filter((e) =>
            e.offsetParent !== null && [...e.childNodes].some((n) =>
              n.nodeType === 3 && n.textContent.trim() !== ''));
          for (const e of texts) {
            const a = luminance(rgb(getComputedStyle(e).color).slice(0, 3));
            const b = luminance(background(e));
            const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
            out.push([e.tagName + '.' + e.className + ' ' + e.textContent.slice(0, 20), ratio]);
          }
          return out;"""
        try:
            for scheme in ("light", "dark"):
                self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                ratios = self.driver.execute_script(script)
                kinds = {name.split(" ")[0] for name, _ in ratios}
                for needed in ("MARK.n", "SPAN.p", "SPAN.e", "SPAN.g", "SPAN.m"):
                    self.assertIn(needed, kinds)
                for name, ratio in ratios:
                    with self.subTest(scheme=scheme, text=name):
                        self.assertGreaterEqual(ratio, 4.5)
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_the_empty_page_says_what_to_do_and_lists_an_example(self):
        hint = self.page.element("empty")
        self.assertTrue(hint.is_displayed())
        self.assertIn("paste", hint.text)
        self.page.element("example").click()
        self.page.wait_listed()
        self.assertFalse(hint.is_displayed())
        with open(ARGS.sample, "rb") as f:
            sample = f.read()
        self.assertEqual(self.page.all_rows(), screen_lines(native_terminal_listing(sample)))


    def test_a_large_paste_is_read_in_the_worker_and_timed_whole(self):
        data = random.Random(5).randbytes(2 << 20)
        self.page.paste("90")
        # The longest task of the page's main thread from the click to the listing (the
        # browser's own long-task entries: a pause between tasks, where a busy machine has
        # taken the processor away, is not the page's work). The text, about 5 MB of hex in
        # lines of 16 bytes, is made in the page.
        result = self.driver.execute_async_script(TO_BYTES + """
          const done = arguments[arguments.length - 1];
          const box = document.getElementById('hex');
          const digits = Array.from(bytes, (b) => b.toString(16).padStart(2, '0'));
          const lines = [];
          for (let i = 0; i < digits.length; i += 16) lines.push(digits.slice(i, i + 16).join(' '));
          box.value = lines.join('\\n');
          let longest = 0;
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries())
              if (entry.startTime >= started) longest = Math.max(longest, entry.duration);
          }).observe({ type: 'longtask' });
          // When the summary says the time, not when a later tick sees it: a busy machine
          // can hold a tick back by more than the time's margin.
          const summary = document.getElementById('summary');
          let shownAt = null;
          new MutationObserver(() => {
            if (shownAt === null && /lines of listing/.test(summary.textContent))
              shownAt = performance.now();
          }).observe(summary, { childList: true, characterData: true, subtree: true });
          const tick = () => {
            const busy = document.getElementById('listing').getAttribute('aria-busy');
            // The entries of the tasks so far come before a task queued after them.
            if (busy === 'false' && shownAt !== null)
              setTimeout(() => done([longest, shownAt - started]), 0);
            else setTimeout(tick, 5);
          };
          let started = Infinity;
          // Once the box has drawn its text (the browser's own work), the click.
          requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
            started = performance.now();
            document.getElementById('list-hex').click();
            setTimeout(tick, 5);
          })));""", b64(data))
        longest, elapsed = result
        self.assertLess(longest, 500, "the page was held up")
        # About 0.4 s here; reading that counted every message's line from the text's start
        # took 6 to 10 s on this input, whose lines sometimes start with DB or DD.
        self.assertLess(elapsed, 4000, "reading the hex took too long")
        summary = self.page.summary()
        shown = re.search(r"in ([\d.]+) (ms|s)$", summary)
        seconds = float(shown.group(1)) / (1000 if shown.group(2) == "ms" else 1)
        # The time shown counts from the click: reading the hex and listing.
        self.assertGreaterEqual(seconds, 0.8 * elapsed / 1000, summary)
        self.assertTrue(summary.startswith("bytes: 2.0 MiB"), summary)
        self.assertEqual(self.page.line_count(), len(ScreenLines(native_terminal_listing(data))))

    # --- Reading the code ---------------------------------------------------------------

    BRANCHES = "EB 03 90 90 90 E8 F8 FF 74 FA E2 F6 E3 00 26 66 67 C7 80 78 56 34 12 EF BE AD DE C3"

    def copied(self):
        """What a copy in the listing puts on the clipboard."""
        return self.driver.execute_script("""
          const data = new DataTransfer();
          document.getElementById('listing').focus();
          document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data,
                                                              bubbles: true,
                                                              cancelable: true }));
          return data.getData('text/plain');""")

    def click_line(self, line, shift=False):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        row = self.driver.find_element("css selector", f'#listing .row[data-line="{line}"] .t')
        chain = ActionChains(self.driver)
        if shift:
            chain.key_down(Keys.SHIFT).click(row).key_up(Keys.SHIFT)
        else:
            chain.click(row)
        chain.perform()

    def test_branches_are_followed_and_back_returns(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.page.paste(self.BRANCHES)
        # Line 3 is the first row, bra.s #$3 at offset 0: its target is offset 5, bsr.w's row.
        links = self.driver.execute_script("""
          return [...document.querySelectorAll('#listing .row .link')]
            .map((e) => [Number(e.closest('.row').dataset.line), e.textContent]);""")
        self.assertEqual(links, [[3, "#$3"], [7, "#$fff8"], [8, "#$fa"], [9, "#$f6"],
                                 [10, "#$0"]])
        self.driver.find_element("css selector", '#listing .row[data-line="3"] .link').click()
        wait_for(lambda: self.selected() == [7], what="the target of bra.s")
        self.assertIn("Offset 5h (5)", self.page.element("status").text)
        self.assertIn("branch to 0h", self.page.element("status").text)
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()  # bsr.w back to offset 0
        wait_for(lambda: self.selected() == [3], what="the target of bsr.w")
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ARROW_LEFT) \
            .key_up(Keys.ALT).perform()
        wait_for(lambda: self.selected() == [7], what="back once")
        self.page.element("back").click()
        wait_for(lambda: self.selected() == [3], what="back twice")
        self.assertFalse(self.page.element("back").is_enabled())
        # Row by row with the arrow keys; beq.s goes to offset 4, the third nop.
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN * 5 + Keys.ENTER).perform()
        wait_for(lambda: self.selected() == [6], what="the target of beq.s")

    def test_back_and_forward_walk_the_places_visited(self):
        """Three follows push three entries of the browser's history: its Back and Forward, the
        page's buttons and Alt+Left/Right from anywhere on the page walk them."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.page.paste(self.BRANCHES)
        length = self.driver.execute_script("return history.length")
        back, forward = self.page.element("back"), self.page.element("forward")
        self.assertEqual([back.is_enabled(), forward.is_enabled()], [False, False])
        self.driver.find_element("css selector", '#listing .row[data-line="3"] .link').click()
        wait_for(lambda: self.selected() == [7], what="bra.s followed")
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        wait_for(lambda: self.selected() == [3], what="bsr.w followed")
        # Moved row by row before the third: the entry notes where the selection was left.
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN * 5 + Keys.ENTER).perform()
        wait_for(lambda: self.selected() == [6], what="beq.s followed")
        self.assertEqual(self.driver.execute_script("return history.length"), length + 3)
        walk = [
            (lambda: self.driver.back(), [8]),
            (lambda: self.driver.back(), [7]),
            (lambda: back.click(), [3]),
            (lambda: self.driver.forward(), [7]),
            (lambda: ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ARROW_RIGHT)
             .key_up(Keys.ALT).perform(), [8]),
            (lambda: forward.click(), [6]),
        ]
        for i, (step, where) in enumerate(walk):
            with self.subTest(step=i):
                step()
                wait_for(lambda: self.selected() == where, what=f"step {i} to line {where}")
                wait_for(lambda: [back.is_enabled(), forward.is_enabled()] ==
                         [where != [3], where != [6]], what="the buttons")
        # Alt+Left from a box too, and the browser's Back past the first entry is the page's.
        self.page.element("find").click()
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ARROW_LEFT) \
            .key_up(Keys.ALT).perform()
        wait_for(lambda: self.selected() == [8], what="Alt+Left from the find box")
        # Go to pushes an entry too; going on from an entry back drops the ones after it.
        goto = self.page.element("goto")
        goto.send_keys("e" + Keys.ENTER)
        wait_for(lambda: self.selected() == [11], what="go to e")
        self.assertFalse(forward.is_enabled())
        self.driver.back()
        wait_for(lambda: self.selected() == [8], what="back from go to")

    def test_a_link_carries_the_place_and_the_selection(self):
        from selenium.webdriver.common.keys import Keys
        packed = self.BRANCHES.replace(" ", "")
        self.page.open(f"#hex={packed}&at=5")
        self.page.wait_listed()
        wait_for(lambda: self.selected() == [7], what="the row at 5")
        self.assertIn("Offset 5h (5)", self.page.element("status").text)
        # Several rows: from the row the selection began at to the cursor, either way round.
        for at, lines in (("5-0", [3, 4, 5, 6, 7]), ("2-5", [4, 5, 6, 7])):
            with self.subTest(at=at):
                self.page.open(f"#hex={packed}&at={at}&name=b.com")
                self.page.wait_listed()
                wait_for(lambda: self.selected() == lines, what=f"the rows of {at}")
                self.assertTrue(self.page.summary().startswith("b.com:"))
        # Following a branch in a shared listing: the address says where it went, and Back
        # leaves the bytes listed (nothing listed again) at the place before.
        self.driver.execute_script("""
          window.relisted = 0;
          new MutationObserver(() => window.relisted++).observe(
            document.getElementById('summary'), { childList: true, characterData: true,
                                                  subtree: true });""")
        self.page.element("listing").send_keys(Keys.ENTER)  # bsr.w at 5, back to 0
        wait_for(lambda: self.selected() == [3], what="bsr.w followed")
        wait_for(lambda: self.driver.execute_script("return location.hash") ==
                 f"#hex={packed}&at=0&name=b.com", what="the address")
        self.driver.back()
        wait_for(lambda: self.selected() == [4, 5, 6, 7], what="back")
        self.assertEqual(self.driver.execute_script("return window.relisted"), 0)
        # A reload shows the place again.
        self.driver.refresh()
        self.page.wait_started()
        self.page.wait_listed()
        wait_for(lambda: self.selected() == [4, 5, 6, 7], what="the place after a reload")
        # The share button's link carries the selection.
        self.click_line(9)
        self.page.element("share").click()
        link = wait_for(lambda: self.page.element("share-link").get_attribute("value"))
        self.assertEqual(link, f"#hex={packed}&at=a&name=b.com")

    def test_a_reload_asks_for_the_file_again(self):
        from selenium.webdriver.common.keys import Keys
        path = os.path.abspath(ARGS.sample)
        self.page.pick(path)
        goto = self.page.element("goto")
        goto.send_keys("10" + Keys.ENTER)
        lines = self.file_lines(open(path, "rb").read())
        row = next(number for number, offset, echoed, _ in file_rows(lines)
                   if offset <= 0x10 < offset + echoed)
        wait_for(lambda: self.selected() == [row], what="the row of 10h")
        self.driver.refresh()
        self.page.wait_started()
        message = wait_for(self.page.message, what="the message")
        self.assertIn("hello.com (52 bytes) was listed here before", message)
        self.assertIn("pick it again", message)
        again = self.page.element("pick-again")
        self.assertTrue(again.is_displayed())
        self.assertEqual(again.text, "Pick hello.com again")
        self.page.pick(path)
        wait_for(lambda: self.selected() == [row], what="the place taken up again")
        self.assertFalse(again.is_displayed())
        # A page opened afresh asks for nothing.
        self.page.open()
        self.assertEqual(self.page.message(), "")
        self.assertFalse(self.page.element("pick-again").is_displayed())

    def selected_row(self):
        """The gutter's offset and the classes of the selected row."""
        return self.driver.execute_script("""
          const row = document.querySelector('#listing .row.selected');
          return row && [parseInt(row.querySelector('.g').textContent, 16),
                         row.classList.contains('called')];""")

    def go_to(self, text, offset):
        from selenium.webdriver.common.keys import Keys
        goto = self.page.element("goto")
        goto.clear()
        goto.send_keys(text + Keys.ENTER)
        wait_for(lambda: (self.selected_row() or [None])[0] == offset, what=f"the row at {text}")

    def jump_links(self):
        return self.driver.execute_script("""
          return [...document.querySelectorAll('#jumps-list button.jump')]
            .map((b) => [Number(b.dataset.offset), b.textContent]);""")

    def test_who_jumps_here(self):
        """The rows whose jump, branch, loop or call goes to the selected row, found in the whole
        file, listed as links; a mark on the rows jumped to; the outline of the call targets."""
        from selenium.webdriver.common.keys import Keys
        data = bytearray(b"\x90" * 0x80)
        for at, code in ((0x00, "E83D00"), (0x03, "E83A00"), (0x06, "EB38"), (0x08, "7416"),
                         (0x0A, "E234"), (0x40, "C3"), (0x50, "E80D00"), (0x60, "C3")):
            data[at:at + len(code) // 2] = bytes.fromhex(code)
        # The command's rows there: calls, a jump, a branch and a loop, each its own row.
        texts = {offset: line for _, offset, _, line in file_rows(self.file_lines(bytes(data)))}
        for at, mnemonic in ((0, "bsr.w"), (3, "bsr.w"), (6, "bra.s"), (8, "beq.s"),
                             (0xA, "dbra.b"), (0x50, "bsr.w")):
            self.assertIn(mnemonic, texts[at])
        self.page.paste(bytes(data).hex())
        wait_for(lambda: self.page.element("listing").get_attribute("data-jumps") == "table",
                 what="the table of jumps")
        # The mark: on the rows jumped to, on no other.
        for text, offset, called in (("40", 0x40, True), ("20", 0x20, True), ("60", 0x60, True),
                                     ("0", 0, False), ("41", 0x41, False)):
            with self.subTest(offset=offset):
                self.go_to(text, offset)
                self.assertEqual(self.selected_row(), [offset, called])
        # x on the selected row lists who jumps to it, as links that go there (Back returns).
        self.go_to("40", 0x40)
        self.page.element("listing").send_keys("x")
        wait_for(lambda: self.page.element("jumps-status").text == "4 rows jump here:",
                 what="the callers of 40h")
        self.assertEqual(self.page.element("jumps-title").text, "Who jumps to 40h")
        self.assertEqual(self.jump_links(), [[0, "0h, a call"], [3, "3h, a call"], [6, "6h"],
                                             [0xA, "ah"]])
        self.driver.find_element("css selector", '#jumps-list button[data-offset="6"]').click()
        wait_for(lambda: self.selected_row() == [6, False], what="the jump at 6")
        self.driver.back()
        wait_for(lambda: self.selected_row() == [0x40, True], what="back to 40h")
        self.go_to("41", 0x41)
        self.page.element("jumps-button").click()
        wait_for(lambda: self.page.element("jumps-status").text == "No row jumps here.",
                 what="no caller")
        self.assertEqual(self.jump_links(), [])
        # The outline: every call's target, with its calls.
        self.page.element("outline-button").click()
        wait_for(lambda: self.page.element("jumps-status").text == "2 call targets:",
                 what="the outline")
        self.assertEqual(self.jump_links(), [[0x40, "40h · 2 calls"], [0x60, "60h · 1 call"]])
        self.driver.find_element("css selector", '#jumps-list button[data-offset="96"]').click()
        wait_for(lambda: self.selected_row() == [0x60, True], what="the call target 60h")
        self.page.element("jumps-close").click()
        self.assertFalse(self.page.element("jumps").is_displayed())

    def test_who_jumps_here_past_16_MiB_is_a_pass_with_progress_and_stop(self):
        import struct
        size = (17 << 20) + 3
        data = bytearray(b"\x90" * size)
        data[0:2] = bytes.fromhex("EB0E")  # bra.s to 10h
        call = size - 0x20
        data[call:call + 6] = b"\x66\xE8" + struct.pack("<i", 0x10 - (call + 6))
        path = write_input(bytes(data))
        self.addCleanup(os.unlink, path)
        self.page.pick(path)
        self.assertIsNone(self.page.element("listing").get_attribute("data-jumps"))
        self.go_to("10", 0x10)
        self.driver.execute_script("""
          window.progressSeen = false;
          const bar = document.getElementById('progress');
          new MutationObserver(() => { if (!bar.hidden) window.progressSeen = true; })
            .observe(bar, { attributes: true });""")
        self.page.element("jumps-button").click()
        self.page.element("stop").click()
        wait_for(lambda: self.page.element("jumps-status").text == "Stopped.", what="the stop")
        self.page.element("jumps-button").click()
        wait_for(lambda: self.page.element("jumps-status").text == "2 rows jump here:",
                 timeout=120, what="the callers of 10h")
        self.assertEqual(self.jump_links(), [[0, "0h"], [call, f"{call:x}h, a call"]])
        self.assertTrue(self.driver.execute_script("return window.progressSeen"))
        self.page.element("outline-button").click()
        wait_for(lambda: "The outline is made for inputs up to 16" in self.page.element("jumps-status").text,
                 what="no outline past 16 MiB")

    def test_the_map_shows_where_code_data_and_zeros_lie(self):
        from selenium.webdriver.common.action_chains import ActionChains
        third = 64 << 10
        data = (bytes.fromhex("B83412") * third)[:third] + b"\xD6" * third + bytes(third)
        # The command's rows: mov in the first third, dc.b in the second.
        rows = {offset: line for _, offset, _, line in file_rows(self.file_lines(data))}
        self.assertIn("move.w", rows[0x300])
        self.assertIn("dc.b", rows[third + 0x300])
        path = write_input(data)
        self.addCleanup(os.unlink, path)
        self.page.pick(path)
        slices = wait_for(lambda: self.page.element("map").get_attribute("data-slices"),
                          what="the map")
        self.assertEqual(len(slices), 256)
        for k, kind in enumerate(slices):
            start, end = k * len(data) // 256, (k + 1) * len(data) // 256
            region = {start // third, (end - 1) // third}
            if len(region) == 1:  # a slice across two regions may go either way
                with self.subTest(slice=k):
                    self.assertEqual(kind, "cdz"[region.pop()])
        # A click three quarters down goes three quarters into the file (a history entry).
        canvas = self.page.element("map")
        height = canvas.size["height"]
        ActionChains(self.driver).move_to_element_with_offset(canvas, 0, height // 4).click() \
            .perform()
        wait_for(lambda: self.selected_row() is not None and
                 abs(self.selected_row()[0] - len(data) * 3 // 4) < len(data) // 64,
                 what="the place clicked")
        self.assertTrue(self.page.element("back").is_enabled())

    def test_branches_anywhere_in_a_file_are_followed(self):
        """66-prefixed 32-bit branches reach megabytes away: forwards from near the start,
        backwards from near the end to offset 0, to the file's last byte, and one past the end
        (which shows no target)."""
        import struct
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        size = (3 << 20) + 0x555
        data = bytearray(b"\x90" * size)  # nop rows, one byte each

        def branch(at, opcode, to):
            data[at:at + len(opcode) + 4] = opcode + struct.pack("<i", to - (at + len(opcode) + 4))
            return at

        data[0:3] = bytes.fromhex("B83412")
        ahead = 0x250123
        data[ahead:ahead + 2] = bytes.fromhex("CD21")
        data[size - 1] = 0xC3
        far_jump = branch(0x10, b"\x66\xE9", ahead)
        to_last = branch(0x20, b"\x66\x0F\x84", size - 1)
        far_call = branch(size - 0x30, b"\x66\xE8", 0)
        past_end = branch(size - 0x20, b"\x66\xE9", size)
        data = bytes(data)
        path = write_input(data)  # kept while listed: the page reads it as it goes
        self.addCleanup(os.unlink, path)

        # The command's rows there: each branch's displacement, from its text, lands where it
        # was aimed, on a row of its own.
        wanted = {far_jump, to_last, far_call, past_end, ahead, 0, size - 1}
        native = {offset: (number, echoed, line)
                  for number, offset, echoed, line in file_rows(self.file_lines(data))
                  if offset in wanted}
        self.assertEqual(set(native), wanted)

        def aim(offset):
            _, echoed, line = native[offset]
            displacement = int(line.rsplit("#$", 1)[1], 16)
            return offset + echoed + displacement - (1 << 32) * (displacement >= 1 << 31)

        self.assertEqual([aim(at) for at in (far_jump, to_last, far_call, past_end)],
                         [ahead, size - 1, 0, size])

        self.page.pick(path)
        goto = self.page.element("goto")
        status = self.page.element("status")

        def select(offset):
            goto.clear()
            goto.send_keys(f"0x{offset:x}" + Keys.ENTER)
            wait_for(lambda: self.selected() == [native[offset][0]], what=f"the row at {offset:x}")
            wait_for(lambda: f"Offset {offset:x}h" in status.text, what=f"the status of {offset:x}")

        def shown(offset):
            """The selected row's gutter, its link and its text as drawn, blanks taken as one."""
            gutter, link, text = self.driver.execute_script("""
              const row = document.querySelector('#listing .row.selected');
              const link = row.querySelector('.link');
              return [row.querySelector('.g').textContent, link && link.textContent,
                      row.querySelector('.t').textContent];""")
            self.assertEqual(int(gutter, 16), offset)
            self.assertEqual(" ".join(text.split()), " ".join(native[offset][2].split()))
            return link

        for at, how in ((far_jump, "click"), (to_last, "Enter"), (far_call, "Enter")):
            with self.subTest(branch=f"{at:x}"):
                to = aim(at)
                select(at)
                self.assertEqual(shown(at), "#$" + native[at][2].rsplit("#$", 1)[1])
                self.assertIn(f"branch to {to:x}h", status.text)
                if how == "click":
                    self.driver.find_element("css selector", "#listing .row.selected .link").click()
                else:
                    self.driver.execute_script("document.getElementById('listing').focus();")
                    ActionChains(self.driver).send_keys(Keys.ENTER).perform()
                wait_for(lambda: self.selected() == [native[to][0]], what=f"the target {to:x}")
                # The status names the row once the worker has given it.
                wait_for(lambda: f"Offset {to:x}h ({to:,})" in status.text,
                         what=f"the status of {to:x}")
                shown(to)
                self.assertEqual(self.page.message(), "", "the target starts a row")
                ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ARROW_LEFT) \
                    .key_up(Keys.ALT).perform()
                wait_for(lambda: self.selected() == [native[at][0]], what="back")
        # One byte past the end is no place in the file: the row has no target to follow.
        select(past_end)
        self.assertIsNone(shown(past_end))
        self.assertNotIn("branch to", status.text)

    def test_go_to_takes_an_offset_in_hex_or_decimal(self):
        data = random.Random(7).randbytes(200_000)
        path = write_input(data)  # kept while listed: the page reads it as it goes
        self.addCleanup(os.unlink, path)
        self.page.pick(path)
        lines = self.file_lines(data)
        rows = list(file_rows(lines))
        offsets = [offset for _, offset, _, _ in rows]
        self.assertEqual(offsets[-1] + rows[-1][2], len(data))
        import bisect
        goto = self.page.element("goto")
        from selenium.webdriver.common.keys import Keys
        # Plain digits are hex, as the gutter and the positions show them; decimal takes a #.
        for text, offset, how in (("0x1A2B", 0x1A2B, "hex"), ("1a2bh", 0x1A2B, "hex"),
                                  ("$2FFFF", 0x2FFFF, "hex"), ("#6699", 6699, "decimal"),
                                  ("6699", 0x6699, "hex"), ("000031", 0x31, "hex"),
                                  ("30d3f", 0x30D3F, "hex"), ("#0", 0, "decimal"),
                                  ("100d", 0x100D, "hex")):
            with self.subTest(text=text):
                goto.clear()
                goto.send_keys(text + Keys.ENTER)
                row = bisect.bisect_right(offsets, offset) - 1
                wait_for(lambda: self.selected() == [3 + row], what=f"the row of {text}")
                self.assertEqual(self.page.element("goto-status").text,
                                 f"{offset:x}h ({offset:,}), read as {how}")
                status = self.page.element("status").text
                self.assertIn(f"Offset {offsets[row]:x}h ({offsets[row]:,})", status)
                gutter, text_shown = self.driver.execute_script("""
                  const row = document.querySelector('#listing .row.selected');
                  return [row.querySelector('.g').textContent,
                          row.querySelector('.t').textContent];""")
                self.assertEqual(int(gutter, 16), offsets[row])
                self.assertEqual(text_shown[:4], lines[3 + row][:4])
        for text, words in (("400000", "past the end"), ("#200000", "past the end"),
                            ("12g", "not an offset"), ("#1A", "not an offset"),
                            ("p10000", "not an offset"), ("p", "not an offset")):
            with self.subTest(text=text):
                goto.clear()
                goto.send_keys(text + Keys.ENTER)
                wait_for(lambda: words in self.page.message(), what=words)

        # A position (counting from 1, wrapping at 16 bits) stands for an offset in each 64 KiB:
        # Enter again takes the next, round the end, and the status says which one it took.
        def row_of(offset):
            return 3 + bisect.bisect_right(offsets, offset) - 1

        goto.clear()
        goto.send_keys("#0" + Keys.ENTER)
        wait_for(lambda: self.selected() == [3], what="the first row")
        places = [0x31 + k * 0x10000 for k in range(4)]  # 0x40031 is past 200,000
        for k, place in enumerate(places + places[:1]):
            with self.subTest(place=k):
                goto.clear()
                goto.send_keys("p0032" + Keys.ENTER)
                wait_for(lambda: self.selected() == [row_of(place)], what=f"place {k}")
                word = ["1st", "2nd", "3rd", "4th"][k % 4]
                self.assertEqual(self.page.element("goto-status").text,
                                 f"Position 0032: {place:x}h ({place:,}), the {word} of 4 places"
                                 " (Enter again: the next)")
        # The row of the position's place shows that position (when it starts there).
        line = lines[row_of(0x10031)]
        if offsets[row_of(0x10031) - 3] == 0x10031:
            self.assertTrue(line.startswith("0032"), line)
        # Position 0 is offset FFFFh; one that stands past the end says so.
        goto.clear()
        goto.send_keys("P0" + Keys.ENTER)
        wait_for(lambda: self.selected() == [row_of(0xFFFF)], what="position 0")
        small = "90 " * 16
        self.page.paste(small)
        goto = self.page.element("goto")
        goto.clear()
        goto.send_keys("p12" + Keys.ENTER)
        wait_for(lambda: "past the end" in self.page.message(), what="a position past the end")
        goto.clear()
        goto.send_keys("p10" + Keys.ENTER)
        wait_for(lambda: self.selected() == [3 + 15], what="position 10 in 16 bytes")
        self.assertIn("the 1st of 1 place", self.page.element("goto-status").text)
        self.assertNotIn("Enter again", self.page.element("goto-status").text)

    def test_rows_copied_are_the_lines_a_file_holds(self):
        data = bytes.fromhex(self.BRANCHES)
        lines = self.file_lines(data)
        self.page.paste(self.BRANCHES)
        self.click_line(4)
        self.click_line(12, shift=True)
        self.assertEqual(self.selected(), list(range(4, 13)))
        self.assertEqual(self.copied(), "\n".join(lines[4:13]) + "\n")
        # The banner and the closing line too, with the keyboard.
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.click_line(0)
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.END).key_up(Keys.SHIFT) \
            .perform()
        self.assertEqual(self.copied(), "\n".join(lines) + "\n")

    def test_a_long_echo_is_shown_whole(self):
        data = bytes.fromhex(self.BRANCHES)
        lines = self.file_lines(data)
        self.page.paste(self.BRANCHES)
        long_line = next(i for i, line in enumerate(lines) if "EFBEADDE" in line)
        title = self.driver.execute_script(
            f"return document.querySelector('#listing .row[data-line=\"{long_line}\"]').title")
        self.assertEqual(title, lines[long_line])
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('#listing .row[data-line=\"3\"]').title"), "")
        self.click_line(long_line)
        self.assertIn("echo 266667C78078563412EFBEADDE", self.page.element("status").text)

    def test_the_file_form_switch_shows_the_lines_a_file_holds(self):
        for name, hex_text in TERMINAL_CASES:
            with self.subTest(case=name):
                self.page.paste(hex_text)
                self.page.element("file-form").click()
                self.assertEqual(self.page.all_rows(), self.file_lines(bytes.fromhex(hex_text)))
                self.page.element("file-form").click()
                self.assertEqual(self.page.all_rows(),
                                 screen_lines(native_terminal_listing(bytes.fromhex(hex_text))))

    def test_find_scrolls_sideways_to_the_match(self):
        from selenium.webdriver.common.keys import Keys
        try:
            self.emulate_width(360)
            self.page.paste("90 " * 5 + "26 66 67 C7 80 78 56 34 12 EF BE AD DE")
            self.page.element("find").send_keys("$12345678.l(Ae)" + Keys.ENTER)
            self.found()
            inside = self.driver.execute_script("""
              const box = document.getElementById('listing').getBoundingClientRect();
              const marks = [...document.querySelectorAll('#listing mark')];
              return [marks.length > 0, document.getElementById('listing').scrollLeft > 0,
                      marks.every((m) => { const r = m.getBoundingClientRect();
                                           return r.left >= box.left && r.right <= box.right; })];""")
            self.assertEqual(inside, [True, True, True])
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_hex_in_the_forms_of_other_tools(self):
        data = bytes.fromhex("268B4708C8100001")
        expected = screen_lines(native_terminal_listing(data))
        xxd = "00000000: 268b 4708 c810 0001                      &.G.....\n"
        forms = [
            ("xxd", xxd),
            ("xxd -g1", "00000000: 26 8b 47 08 c8 10 00 01                          &.G.....\n"),
            ("C array", "unsigned char code[] = {0x26, 0x8B, 0x47, 0x08,\n 0xC8, 0x10, 0x00, 0x01};"
             .replace("unsigned char code[] = ", "")),
            ("h", "26h 8Bh 47h 8h C8h 10h 0h 1h"),
            ("$", "$26 $8B $47 $08 $C8 $10 $0 $1"),
            ("colons", "26:8B:47:08:C8:10:00:01"),
            ("dashes", "26-8B-47-08-C8-10-00-01"),
        ]
        for name, text in forms:
            with self.subTest(form=name):
                self.page.paste(text)
                self.assertEqual(self.page.message(), "")
                self.assertEqual(self.page.all_rows(), expected)
        # A bad character: named, and the caret put on it.
        for text, at, part in (("26 8B 4G 08", 7, "“G”"), ("$26 $2x", 6, "“x”"),
                               ("26h 268h", 4, "“268h”"), ("26 8B\n47 0z", 10, "“z”")):
            with self.subTest(text=text):
                self.page.paste(text)
                self.assertIn(part, self.page.message())
                caret = self.driver.execute_script("""
                  const box = document.getElementById('hex');
                  return [document.activeElement.id, box.selectionStart];""")
                self.assertEqual(caret, ["hex", at])


    def pasted_bytes(self, text):
        """The bytes that pasting `text` lists, as the share link carries them."""
        self.page.paste(text)
        self.assertEqual(self.page.message(), "", text)
        self.page.element("share").click()
        link = wait_for(lambda: self.page.element("share-link").get_attribute("value"))
        return bytes.fromhex(re.match(r"#hex=([0-9A-F]*)", link).group(1))

    def test_assembler_c_and_python_bytes_are_pasted(self):
        xxd_i = ("unsigned char hello_com[] = {\n  0x26, 0x8b, 0x47, 0x08, 0xc8, 0x10, 0x00, 0x01\n"
                 "};\nunsigned int hello_com_len = 8;\n")
        cases = [
            ("db 26h, 8Bh", "268B"),
            ("DB 26H,8BH", "268B"),
            ("db 38, 139", "268B"),
            ("db 0x26, $8B ; es: and a mov", "268B"),
            ("msg: db 'Hi', 13, 10\n\tdb 0", "48690D0A00"),
            ("greeting db \"Hi\",0dh,0ah", "48690D0A"),
            ("dw 1234h, 0x8B26", "3412268B"),
            ("dd 12345678h", "78563412"),
            ("Dd -1\ndb -2", "FFFFFFFFFE"),
            ("db 26h ; es:\ndb 8Bh // mov\n# a comment line\ndb 47h", "268B47"),
            ("db 11111111b, 8d", "FF08"),
            ("26 8B ; comment", "268B"),
            ("26 8B // comment", "268B"),
            ("26 8B # comment", "268B"),
            ("AD DB 26 8B", "ADDB268B"),  # no data line: 8B is no number of one
            ("unsigned char code[] = {0x26, 0x8B, 0x47, 0x08};", "268B4708"),
            ("const uint8_t a[4] = {38, 139, /* mov */ 71, 8}; // decimal, as C reads it", "268B4708"),
            ("static const std::array<std::uint8_t, 2> code{0x26, '\\x8b'};", "268B"),
            ("unsigned char a[] = {0x26};\nunsigned char b[] = {0x8B};", "268B"),
            (xxd_i, "268B4708C8100001"),
            ("b'\\x26\\x8bG\\x08'", "268B4708"),
            ('code = b"\\x26" b"\\x8b"', "268B"),
            ("data = (b'\\x26\\x8b'\n        b'\\n\\\\')", "268B0A5C"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.pasted_bytes(text).hex().upper(), expected)
        # What could be read two ways, or is no byte at all, is refused with the caret on it.
        refused = [
            ("db", 0, "“db” at line 1, column 1 alone could be the byte DBh"),
            ("  DD", 2, "“DD” at line 1, column 3 alone"),
            ("db 26", 0, "“db” at line 1, column 1 could be the byte DBh or a data line"),
            ("dw", 0, "has no value"),
            ("db 26h, 8B", 8, "“8B” at line 1, column 9 is no number of a data line"),
            ("db 26h 8Bh", 7, "a data line separates its values with commas"),
            ("db 300", 3, "“300” at line 1, column 4 is more than a byte"),
            ("dw 10000h", 3, "is more than a word"),
            ("dd 'ab'", 3, "only db takes strings"),
            ("db 'Hi", 3, "has no closing quote"),
            ("unsigned char a[] = {0x26, 0x8B} 90;", 33, "“90” at line 1, column 34 follows an array"),
            ("unsigned char a[] = {0x126};", 21, "“0x126” at line 1, column 22 is more than a byte"),
            ("unsigned char a[] = {012};", 21, "is octal in C"),
            ("unsigned char a[] = {0x26 0x8B};", 26, "an array separates its values with commas"),
            ("b'\\x2'", 2, "\\x takes two hex digits"),
            ("b'\\x26", 0, "has no closing quote"),
        ]
        for text, at, part in refused:
            with self.subTest(text=text):
                self.page.paste(text)
                self.assertIn(part, self.page.message())
                self.assertEqual(self.page.visible_rows(), [])
                caret = self.driver.execute_script("""
                  const box = document.getElementById('hex');
                  return [document.activeElement.id, box.selectionStart];""")
                self.assertEqual(caret, ["hex", at])


API_CASES = [
    ("empty", ""),
    ("the README's overwritten echo", "266667C78078563412EFBEADDE"),
    ("link", "C8100001C8FFFF00"),
    ("far pointers", "EA7856341266 9A785634120010"),
    ("data rows", "0F00F8D626D690F6C8FFFF"),
    ("ends in prefixes", "902666"),
    ("ends inside an instruction", "B8"),
    ("every byte once", bytes(range(256)).hex()),
    ("32-bit addressing", "678B442408678B0425785634126766C780785634120100000000"),
    ("control registers", "0F20C00F22D80F21C80F24F0"),
]


class ApiTest(BrowserCase):
    """window.vorn.list against the command line, byte for byte."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.driver.get(page_url())  # no wait: list() answers before the modules are in

    def check(self, data):
        for options, expected in (
                ({}, lambda: native_file_listing(data)),
                ({"terminal": True, "utf8": True}, lambda: native_terminal_listing(data, True)),
                ({"terminal": True}, lambda: native_terminal_listing(data, False))):
            with self.subTest(options=options):
                result = api_list(self.driver, data, options)
                self.assertTrue(result["ok"], result)
                self.assertEqual(result["type"], "Uint8Array")
                self.assertEqual(result["bytes"], expected())
        # The banner in UTF-8 alone: the command's file listing with its é so written.
        result = api_list(self.driver, data, {"utf8": True})
        self.assertEqual(result["bytes"],
                         native_file_listing(data).replace(b"\x82", b"\xc3\xa9", 1))

    def test_table_of_inputs(self):
        for name, hex_text in API_CASES:
            with self.subTest(case=name):
                self.check(bytes.fromhex(hex_text))

    def test_random_files(self):
        generator = random.Random(13)
        for size in (1, 17, 4096, 65535, 65536 + 7, 300_000, 1 << 20):
            with self.subTest(size=size):
                self.check(generator.randbytes(size))

    def test_version_is_the_library_s(self):
        version = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.vorn.list(new Uint8Array(0)).then(() => window.vorn.version).then(done);")
        self.assertEqual(version, ARGS.version)

    def test_bad_arguments_are_refused(self):
        refused = self.driver.execute_async_script("""
          const done = arguments[arguments.length - 1];
          const results = [];
          const tries = [() => window.vorn.list([1, 2, 3]),
                         () => window.vorn.list("90")];
          (async () => {
            for (const t of tries) {
              try { await t(); results.push(null); }
              catch (e) { results.push([e.name, e.message]); }
            }
            done(results);
          })();""")
        self.assertEqual(refused[0][0], "TypeError")
        self.assertEqual(refused[1][0], "TypeError")
        # And it goes on listing.
        self.assertEqual(api_list(self.driver, b"\x90", {})["bytes"], native_file_listing(b"\x90"))

    def test_the_array_holds_nothing_but_the_listing(self):
        for size in (0, 1, 100_000, 3 << 20):
            with self.subTest(size=size):
                lengths = self.driver.execute_async_script("""
                  const done = arguments[arguments.length - 1];
                  window.vorn.list(new Uint8Array(arguments[0])).then(
                    (out) => done([out.length, out.byteOffset, out.buffer.byteLength]));""",
                                                           size)
                self.assertEqual(lengths[0], len(native_file_listing(bytes(size))))
                self.assertEqual(lengths[1:], [0, lengths[0]])


class LargeTest(BrowserCase):
    """A listing of millions of rows: progress, scrolling to the end, find, save."""

    size = 8 << 20

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="vorn-web-big-")
        generator = random.Random(2026)
        # Random bytes with one instruction near the end that nothing else lists: the nops
        # before it end whatever instruction the random bytes started.
        marker = bytes.fromhex("90" * 16 + "66B8EFBEADDE")
        tail = 5000  # bytes after the marker's start
        data = (generator.randbytes(cls.size - tail) + marker +
                generator.randbytes(tail - len(marker)))
        cls.data = data
        cls.path = os.path.join(cls.folder, "big.bin")
        with open(cls.path, "wb") as f:
            f.write(data)
        cls.terminal = native_terminal_listing(data)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_large_listing(self):
        page = self.page
        page.open()
        # Every value the progress bar takes, as it takes it.
        self.driver.execute_script("""
          window.progressValues = [];
          const bar = document.getElementById('progress');
          new MutationObserver(() => window.progressValues.push([bar.value, bar.max]))
            .observe(bar, { attributes: true, attributeFilter: ['value', 'max'] });""")
        page.pick(self.path)
        self.assertEqual(page.message(), "")
        values = self.driver.execute_script("return window.progressValues")
        self.assertEqual(values[-1], [self.size, self.size])
        between = [v for v, m in values if m == self.size and 0 < v < self.size]
        self.assertGreaterEqual(len(between), 1, values)
        self.assertEqual(between, sorted(between))

        expected = ScreenLines(self.terminal)
        self.assertEqual(page.line_count(), len(expected))
        # A fixed number of rows, however long the listing.
        self.assertLess(self.driver.execute_script(
            "return document.querySelectorAll('#listing .row').length"), 200)

        # Scrolled to the end, as with the scroll bar, then back to the top by keyboard.
        self.driver.execute_script("""
          const listing = document.getElementById('listing');
          listing.scrollTop = listing.scrollHeight;""")
        last = len(expected) - 1
        rows = wait_for(lambda: last in [line for line, _ in page.visible_rows()] and
                        page.visible_rows(), what="the last row")
        for line, text in rows:
            self.assertEqual(text, expected[line])
        from selenium.webdriver.common.keys import Keys
        page.element("listing").send_keys(Keys.HOME)
        self.assertEqual(page.visible_rows()[0], [0, expected[0]])

        # Find: the one row of the marker, near the end, over rows never drawn.
        target = expected.holding(b"move.l #$deadbeef,Ae")
        self.assertEqual(len(target), 1)
        self.assertGreater(target[0], len(expected) - 3000)
        find = page.element("find")
        find.send_keys("#$DEADBEEF,Ae" + Keys.ENTER)
        found = wait_for(lambda: self.driver.execute_script("""
          const row = document.querySelector('#listing .row.found');
          return row && [Number(row.dataset.line), row.querySelector(".t").textContent];"""), timeout=60,
                         what="the marker row")
        self.assertEqual(found, [target[0], expected[target[0]]])

        # Saved: what the command line writes, a part at a time, saying how far it is.
        self.driver.execute_script("""
          window.saveSteps = [];
          const message = document.getElementById('message');
          const bar = document.getElementById('progress');
          new MutationObserver(() => window.saveSteps.push([message.textContent, bar.hidden,
                                                            bar.value]))
            .observe(document.body, { subtree: true, childList: true, characterData: true,
                                      attributes: true, attributeFilter: ['value', 'hidden'] });""")
        page.element("save").click()
        saved = self.saved_file("big.bin.lst", timeout=300)
        expected = native_file_listing(self.data)
        self.assertEqual(hashlib.sha256(saved).hexdigest(), hashlib.sha256(expected).hexdigest())
        steps = self.driver.execute_script("return window.saveSteps")
        written = [float(m.group(1)) for text, _, _ in steps
                   if (m := re.search(r"Saving big\.bin\.lst… ([\d.]+) MiB written", text))]
        self.assertGreaterEqual(len(set(written)), 3, steps[-5:])
        self.assertTrue(any(not hidden and 0 < value < self.size for _, hidden, value in steps))
        self.assertTrue(steps[-1][0].startswith("Saved big.bin.lst: "), steps[-1])

    def go_to_offsets(self, data, offsets):
        """Goes to each offset and checks the row selected, its offset in the gutter and the
        rows drawn around it against the command's listing: an index with a wrong row start or
        count puts the wrong row there."""
        import bisect
        from selenium.webdriver.common.keys import Keys
        terminal = ScreenLines(native_terminal_listing(data))
        self.assertEqual(self.page.line_count(), len(terminal))
        starts = [offset for _, offset, _, _ in file_rows(self.file_lines(data))]
        goto = self.page.element("goto")
        for offset in offsets:
            with self.subTest(offset=offset):
                row = bisect.bisect_right(starts, offset) - 1
                goto.clear()
                goto.send_keys(f"#{offset}" + Keys.ENTER)
                wait_for(lambda: self.selected() == [3 + row], timeout=15,
                         what=f"the row of {offset}")
                gutter = self.driver.execute_script(
                    "return document.querySelector('#listing .row.selected .g').textContent;")
                self.assertEqual(int(gutter, 16), starts[row])
                for line, text in self.page.visible_rows():
                    if line != 3 + row:  # the row selected shows a long echo whole
                        # The view draws 1024 columns at most.
                        self.assertEqual(text, terminal[line][:1024], f"line {line}")

    def test_parts_listed_beside_the_index_give_the_same_rows(self):
        # The index takes the rows of each MiB of the input from a map of that part listed on
        # its own, where its own rows meet the map's near the part's start, and lists the part
        # row by row where they do not: random bytes meet at once; a run of prefixes over
        # every MiB boundary is one row that starts before the part and ends after where the
        # index looks.
        mib = 1 << 20
        generator = random.Random(77)
        plain = generator.randbytes(5 * mib + 333)
        prefixed = bytearray(generator.randbytes(5 * mib))
        for m in range(1, 5):
            prefixed[m * mib - 3000:m * mib + 6000] = b"\x26" * 9000
        prefixed += b"\x66" * 3  # and the input ends inside a run of prefixes
        for name, data in (("plain", plain), ("prefixed", bytes(prefixed))):
            with self.subTest(file=name):
                path = os.path.join(self.folder, name + ".bin")
                with open(path, "wb") as f:
                    f.write(data)
                self.page.open()
                self.page.pick(path)
                mapped, cores = self.driver.execute_script(
                    "return [document.getElementById('listing').dataset.mapped,"
                    "        navigator.hardwareConcurrency];")
                if cores < 2:
                    # No core to spare: no helper, and the index lists every row itself.
                    self.assertEqual(mapped, "none")
                else:
                    met, parts = map(int, re.fullmatch(r"(\d+) of (\d+)", mapped).groups())
                    self.assertEqual(parts, 5)  # after the first, which is listed row by row
                    if name == "plain":
                        self.assertEqual(met, parts)
                    else:
                        self.assertLessEqual(met, 1)  # not parts 1 to 4
                offsets = [m * mib + d for m in range(1, 5) for d in (-3001, 0, 1, 4095, 6001)]
                offsets += sorted(generator.randrange(len(data)) for _ in range(4))
                self.go_to_offsets(data, offsets + [len(data) - 1])

    # The page's times, on its own clock (tests/page_clocks.py).
    CLOCKS = page_clocks.FIND_CLOCKS

    def test_find_counts_a_rare_text_as_fast_as_the_index(self):
        # A sparse file of zeros ("add.b Al,(B,Si)", two bytes a row) with parts of random code
        # and two rare rows, "move.l #$deadbeef,Ae" (A) and "move.l #$cafef00d,Ae" (B), each
        # after 16 nops that end whatever instruction came before. Everything lies at an even
        # offset, so that the zeros around it keep their rows; the rows of each part of code
        # are the command's, and so are the rare rows it holds (if any).
        from selenium.webdriver.common.keys import Keys
        size = 128 << 20
        slot = 2 << 20
        generator = random.Random(2027)
        marker = {"A": bytes.fromhex("90" * 16 + "66B8EFBEADDE"),
                  "B": bytes.fromhex("90" * 16 + "66B80DF0FECA")}
        needles = {"A": "#$deadbeef,ae", "B": "#$cafef00d,ae"}
        # Each in a slot of its own: the first A row within the first group of rows that find
        # searches, the second in the fourth slot, every B row after it, an A row at the end.
        slots = list(range(4, size // slot - 1))
        generator.shuffle(slots)
        place = lambda k: k * slot + 2 * generator.randrange(1 << 19)  # noqa: E731
        things = [(100 << 10, "A"), (place(3), "A"), (size - len(marker["A"]), "A")]
        things += [(place(slots.pop()), kind) for kind in "AAAAABBBBBB"]
        code = [(k * slot, generator.randbytes(512 << 10) + b"\x90" * 16)
                for k in [1, 2] + [slots.pop() for _ in range(6)]]
        # The parts of code listed by the command, one after another: the nops that end each
        # one end the row before the next.
        rows = file_rows(self.file_lines(b"".join(part for _, part in code)))
        code_rows = [[] for _ in code]
        ends = list(itertools.accumulate(len(part) for _, part in code))
        for _, offset, _, line in rows:
            code_rows[bisect.bisect_right(ends, offset)].append(line.lower())
        layout = sorted([(offset, marker[kind], kind) for offset, kind in things] +
                        [(offset, part, k) for k, (offset, part) in enumerate(code)])
        path = os.path.join(self.folder, "rare.img")
        with open(path, "wb") as f:
            f.truncate(size)
            for offset, data, _ in layout:
                f.seek(offset)
                f.write(data)
        # The row numbers of each needle's rows, and the rows in all.
        holding = {kind: [] for kind in needles}
        row = at = 0
        for offset, data, what in layout:
            self.assertTrue(offset >= at and offset % 2 == 0 and len(data) % 2 == 0)
            row += (offset - at) // 2
            if what in needles:
                holding[what].append(row + 16)
                row += 17
            else:
                for kind, needle in needles.items():
                    holding[kind] += [row + i for i, line in enumerate(code_rows[what])
                                      if needle in line]
                row += len(code_rows[what])
            at = offset + len(data)
        row += (size - at) // 2
        for kind in needles:
            holding[kind].sort()

        page = self.page
        page.open()
        self.driver.execute_script(self.CLOCKS)
        page.pick(path)
        self.assertEqual(page.line_count(), 3 + row + 2)
        head = 3
        status = page.element("find-status")
        find = page.element("find")
        clocks = lambda: self.driver.execute_script("return window.findClocks")  # noqa: E731

        # Down from the top: the first A row at once, then the whole count.
        find.send_keys(needles["A"] + Keys.ENTER)
        wait_for(lambda: clocks()["counted"], timeout=120, what="the whole count")
        times = clocks()
        total = len(holding["A"])
        self.assertEqual(times["countText"], f"Match 1 of {total}")
        self.wait_found(head + holding["A"][0])
        index = (times["listed"] - times["picked"]) / 1000
        first = (times["shown"] - times["asked"]) / 1000
        count = (times["counted"] - times["asked"]) / 1000
        cores = self.driver.execute_script("return navigator.hardwareConcurrency")
        print(f"\n{size >> 20} MiB, {row:,} rows, {cores} cores: indexed in {index:.2f} s; find, "
              f"first match {first:.3f} s, {total} matches counted in {count:.2f} s", flush=True)
        self.assertLess(first, 0.2)
        # Both spread over three helpers and the listing worker; with fewer cores than that,
        # find's rows (each line searched) cost more than the index's (each row start noted).
        if cores >= 4:
            self.assertLessEqual(count, index)

        # Enter: the next A row, past rows of code and groups of zeros, and its place.
        find.send_keys(Keys.ENTER)
        wait_for(lambda: status.text == f"Match 2 of {total}", what="the second match")
        self.wait_found(head + holding["A"][1])

        # B, backwards from there: no B row lies before the A row found, so round to the end.
        find.clear()
        find.send_keys(needles["B"] + Keys.SHIFT + Keys.ENTER)
        self.assertLess(holding["A"][1], holding["B"][0])
        last = len(holding["B"])
        wait_for(lambda: status.text == f"Match {last} of {last} (went round to the end)",
                 timeout=120, what="the last B row, and the count")
        self.wait_found(head + holding["B"][-1])
        find.send_keys(Keys.SHIFT + Keys.ENTER)
        wait_for(lambda: status.text == f"Match {last - 1} of {last}", what="the B row before")
        self.wait_found(head + holding["B"][-2])

    def wait_found(self, line):
        """Waits for find to mark the row of line `line`."""
        wait_for(lambda: self.driver.execute_script("""
          const row = document.querySelector('#listing .row.found');
          return row && Number(row.dataset.line) === arguments[0];""", line),
                 what=f"line {line} found")

    def test_bytes_given_during_a_listing_replace_it(self):
        page = self.page
        page.open()
        page.element("file").send_keys(self.path)  # not waited for
        page.paste("CD 21")
        expected = screen_lines(native_terminal_listing(bytes.fromhex("CD21")))
        self.assertEqual(page.all_rows(), expected)
        time.sleep(2)  # long enough for the big listing to have ended, had it gone on
        self.assertEqual(page.all_rows(), expected)
        self.assertTrue(page.summary().startswith("bytes:"))


def browser_memory(driver):
    """Proportional set sizes in MiB of the browser's processes: the renderers (the tab: the page
    and its workers) and all of them (the browser, GPU and utility processes too)."""
    children = {}
    for line in subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True,
                               text=True, check=True).stdout.splitlines():
        pid, parent = line.split()
        children.setdefault(parent, []).append(pid)
    stack = list(children.get(str(driver.service.process.pid), []))
    renderer = total = 0
    seen = set()
    while stack:
        pid = stack.pop()
        if pid in seen:
            continue
        seen.add(pid)
        stack += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/cmdline") as f:
                command = f.read().replace("\0", " ")
            with open(f"/proc/{pid}/smaps_rollup") as f:
                pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            continue
        total += pss
        if "--type=renderer" in command:
            renderer += pss
    return renderer / 1024, total / 1024


class MemorySampler:
    """The peak of browser_memory() while it runs, sampled ten times a second."""

    def __init__(self, driver):
        self.driver = driver
        self.peak = (0, 0)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            now = browser_memory(self.driver)
            self.peak = (max(self.peak[0], now[0]), max(self.peak[1], now[1]))
            time.sleep(0.1)

    def close(self):
        self.stop.set()
        self.thread.join()
        return self.peak


class MemoryTest(BrowserCase):
    """A 1 GiB file in bounded memory: picked, scrolled, gone to and searched."""

    def test_a_gigabyte_in_bounded_memory(self):
        page = self.page
        folder = tempfile.mkdtemp(prefix="vorn-web-gib-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "disk.img")
        size = 1 << 30
        with open(path, "wb") as f:
            f.truncate(size)  # sparse: zeros that take no disk space
        page.open()
        time.sleep(1)
        empty = browser_memory(self.driver)
        sampler = MemorySampler(self.driver)
        try:
            started = time.monotonic()
            page.element("file").send_keys(path)
            first = wait_for(lambda: self.driver.execute_script(
                "return document.querySelector('#listing .row[data-line=\"3\"]:not(.waiting)')")
                and time.monotonic() - started, what="the first rows")
            page.wait_listed(timeout=180)
            indexed = time.monotonic() - started
            # Zeros: "add.b Al,(B,Si)", two bytes a row.
            self.assertEqual(page.line_count(), 3 + size // 2 + 2)
            lines = {}
            for where in (0.5, 0.999, 0.25):
                self.driver.execute_script(
                    "const l = document.getElementById('listing');"
                    "l.scrollTop = (l.scrollHeight - l.clientHeight) * arguments[0];", where)
                rows = page.visible_rows()
                lines[where] = rows[0][0]
                for line, text in rows:
                    if 3 <= line < 3 + size // 2:
                        position = (2 * (line - 3) + 1) & 0xFFFF
                        self.assertTrue(text.startswith(f"{position:04x} 0000 "), text)
            from selenium.webdriver.common.keys import Keys
            goto = page.element("goto")
            for offset in (0x20000001, size - 1):
                goto.clear()
                goto.send_keys(f"0x{offset:x}" + Keys.ENTER)
                status = page.element("status")
                wait_for(lambda: f"Offset {offset & ~1:x}h" in status.text, what=f"{offset:x}")
            # Find, and its count of the matches over every row.
            found = time.monotonic()
            find = page.element("find")
            find.send_keys("(b,si)" + Keys.ENTER)
            wait_for(lambda: page.element("find-status").text.startswith("A match"),
                     what="a match at once")
            wait_for(lambda: page.element("find-status").text.startswith("Match "),
                     timeout=180, what="the whole count")
            self.assertIn(f" of {size // 2:,}", page.element("find-status").text)
            finding = time.monotonic() - found
        finally:
            renderer, total = sampler.close()
        print(f"\n1 GiB file: first rows {first:.2f} s, indexed in {indexed:.1f} s, a count over "
              f"every row {finding:.1f} s; memory, empty page: tab {empty[0]:.0f} MiB, browser "
              f"{empty[1]:.0f} MiB; peak: tab {renderer:.0f} MiB, browser {total:.0f} MiB",
              flush=True)
        self.assertLess(first, 1.0)
        self.assertLess(renderer, 400)

    def test_find_shows_its_progress_and_stops(self):
        page = self.page
        folder = tempfile.mkdtemp(prefix="vorn-web-find-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "zeros.img")
        with open(path, "wb") as f:
            f.truncate(256 << 20)
        page.open()
        page.pick(path)
        from selenium.webdriver.common.keys import Keys
        page.element("find").send_keys("no such row" + Keys.ENTER)
        status = page.element("find-status")
        wait_for(lambda: re.match(r"Looking… \d+%", status.text), what="progress")
        page.element("stop").click()
        wait_for(lambda: status.text == "Stopped.", what="the stop")
        self.assertFalse(page.element("stop").is_displayed())

        # The index too: what is indexed stays readable, find and save wait for the whole.
        other = os.path.join(folder, "more-zeros.img")
        with open(other, "wb") as f:
            f.truncate(256 << 20)
        page.element("file").send_keys(other)
        wait_for(lambda: "so far" in page.summary(), what="the index under way")
        page.element("stop").click()
        wait_for(lambda: page.message().startswith("Stopped after "), what="the index stopped")
        self.assertFalse(page.element("save").is_enabled())
        rows = page.visible_rows()
        self.assertTrue(rows[3][1].startswith("0001 0000 "), rows[3])
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('listing').getAttribute('aria-busy')"), "false")


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(directory, log):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        def log_message(self, format, *args):
            log.append(self.path)

    server = QuietServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def requested_urls(driver):
    """The URLs requested since the last call, but for the browser's own pages (chrome://,
    its new tab page and download shelf), which load from inside the browser."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            document = message["params"].get("documentURL", "")
            if not url.startswith("chrome://") and not document.startswith("chrome://"):
                urls.append(url)
    return urls


class NetworkTest(BrowserCase):
    """Nothing leaves the page: what it requests, and what its policy refuses."""

    performance_log = True

    def test_the_page_requests_only_its_own_files(self):
        page = self.page
        requested_urls(self.driver)  # what the browser did before the page
        page.open()
        page.pick(os.path.abspath(ARGS.sample))
        page.paste("26 8B 47 08")
        page.element("find").send_keys("move")
        page.element("find-next").click()
        page.element("save").click()
        self.saved_file("bytes.lst")
        api_list(self.driver, b"\x90" * 100, {"terminal": True})
        urls = requested_urls(self.driver)
        self.assertTrue(urls)
        folder = "file://" + os.path.abspath(ARGS.page) + "/"
        for url in urls:
            with self.subTest(url=url[:120]):
                self.assertTrue(url.startswith((folder, "blob:", "data:")), url)

    def test_the_policy_refuses_every_request_out(self):
        page = self.page
        page.open()
        policy = self.driver.execute_script("""
          return document.querySelector('meta[http-equiv="Content-Security-Policy"]').content""")
        for directive in ("default-src 'none'", "connect-src 'none'"):
            self.assertIn(directive, policy)

        # A listener that answers and counts whatever reaches it.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        listener.settimeout(0.2)
        port = listener.getsockname()[1]
        hits = []
        stop = threading.Event()

        def accept():
            while not stop.is_set():
                try:
                    connection, _ = listener.accept()
                    hits.append(connection.recv(200))
                    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
                                       b"Access-Control-Allow-Origin: *\r\n"
                                       b"Connection: close\r\n\r\n")
                    connection.close()
                except OSError:
                    pass
        thread = threading.Thread(target=accept, daemon=True)
        thread.start()
        try:
            results = self.driver.execute_async_script("""
              const done = arguments[arguments.length - 1];
              const base = 'http://127.0.0.1:' + arguments[0];
              const violations = [];
              document.addEventListener('securitypolicyviolation',
                                        (e) => violations.push(e.violatedDirective));
              const element = (tag, attrs) => new Promise((resolve) => {
                const e = document.createElement(tag);
                e.onload = () => resolve('loaded');
                e.onerror = () => resolve('refused');
                Object.assign(e, attrs);
                document.body.append(e);
                setTimeout(() => resolve('refused'), 3000);
              });
              const worker = new Promise((resolve) => {
                const source = `fetch('${base}/worker')
                  .then(() => postMessage('loaded'), () => postMessage('refused'))`;
                const blob = new Blob([source], { type: 'text/javascript' });
                const w = new Worker(URL.createObjectURL(blob));
                w.onmessage = (e) => resolve(e.data);
              });
              const tries = {
                fetch: fetch(base + '/fetch').then(() => 'loaded', () => 'refused'),
                image: element('img', { src: base + '/image.png' }),
                script: element('script', { src: base + '/script.js' }),
                style: element('link', { rel: 'stylesheet', href: base + '/style.css' }),
                module: import(base + '/module.js').then(() => 'loaded', () => 'refused'),
                socket: new Promise((resolve) => {
                  const s = new WebSocket('ws://127.0.0.1:' + arguments[0] + '/socket');
                  s.onopen = () => resolve('loaded');
                  s.onerror = () => resolve('refused');
                }),
                worker,
              };
              // A beacon is queued whatever happens to it: only the listener tells.
              navigator.sendBeacon(base + '/beacon', 'x');
              Promise.all(Object.values(tries)).then((values) => {
                const out = {};
                Object.keys(tries).forEach((k, i) => (out[k] = values[i]));
                setTimeout(() => done([out, violations]), 1000);
              });""", port)
        finally:
            time.sleep(0.5)
            stop.set()
            thread.join()
            listener.close()
        outcomes, violations = results
        self.assertEqual(hits, [])
        for kind, outcome in outcomes.items():
            with self.subTest(kind=kind):
                self.assertEqual(outcome, "refused")
        self.assertIn("connect-src", violations)


class ServerTest(BrowserCase):
    """The same page from a static web server."""

    performance_log = True

    def test_page_from_a_server(self):
        log = []
        server = serve(os.path.abspath(ARGS.page), log)
        try:
            origin = f"http://127.0.0.1:{server.server_address[1]}"
            requested_urls(self.driver)
            self.driver.get(origin + "/index.html")
            self.page.wait_started()
            with open(ARGS.sample, "rb") as f:
                sample = f.read()
            self.assertEqual(api_list(self.driver, sample, {})["bytes"],
                             native_file_listing(sample))
            self.page.pick(os.path.abspath(ARGS.sample))
            self.assertEqual(self.page.all_rows(), screen_lines(native_terminal_listing(sample)))
            for url in requested_urls(self.driver):
                with self.subTest(url=url[:120]):
                    self.assertTrue(url.startswith((origin + "/", "blob:", "data:")), url)
        finally:
            server.shutdown()
        self.assertTrue(set(log) <= {"/index.html", "/style.css", "/sources.js", "/boot.js"}, log)


    def test_save_writes_into_the_file_chosen(self):
        server = serve(os.path.abspath(ARGS.page), [])
        self.addCleanup(server.shutdown)
        self.driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        self.page.wait_started()
        # The browser's chooser, answered with a file of the origin's private file system: the
        # page writes the listing into it a part at a time, through the File System Access API.
        self.driver.execute_script("""
          window.showSaveFilePicker = async (options) => {
            window.suggested = options.suggestedName;
            const root = await navigator.storage.getDirectory();
            return root.getFileHandle('chosen.lst', { create: true });
          };""")
        data = random.Random(11).randbytes(1 << 20)
        path = write_input(data)
        self.addCleanup(os.unlink, path)
        self.page.pick(path)
        self.page.element("save").click()
        wait_for(lambda: self.page.message().startswith("Saved"), what="the save")
        saved = self.driver.execute_async_script(FROM_BYTES + """
          const done = arguments[arguments.length - 1];
          navigator.storage.getDirectory()
            .then((root) => root.getFileHandle('chosen.lst'))
            .then((handle) => handle.getFile())
            .then((file) => file.arrayBuffer())
            .then((buffer) => done([window.suggested, toBase64(new Uint8Array(buffer))]));""")
        self.assertEqual(saved[0], os.path.basename(path) + ".lst")
        self.assertEqual(unb64(saved[1]), native_file_listing(data))


GROUPS = {
    "page": PageTest,
    "api": ApiTest,
    "large": LargeTest,
    "network": NetworkTest,
    "server": ServerTest,
    "memory": MemoryTest,
}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--vorn", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--version", help="the version that vorn_version() gives")
    parser.add_argument("--group", choices=sorted(GROUPS), action="append")
    ARGS, rest = parser.parse_known_args()

    try:
        import selenium  # noqa: F401
    except ImportError:
        skip_all(f"Selenium is not importable by {sys.executable} (Debian: python3-selenium)")
    ARGS.chromium = find_tool("VORN_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    if not ARGS.chromium:
        skip_all("Chromium is not installed (Debian: chromium)")
    ARGS.chromedriver = find_tool("VORN_CHROMEDRIVER", ["chromedriver"])
    if not ARGS.chromedriver:
        skip_all("chromedriver is not installed (Debian: chromium-driver)")
    if not os.path.exists(os.path.join(ARGS.page, "index.html")):
        skip_all(f"the page is not built in {ARGS.page} (it needs emscripten)")

    loader = unittest.TestLoader()
    if rest:  # parts of test names: only those tests
        loader.testNamePatterns = [f"*{part}*" for part in rest]
    suite = unittest.TestSuite()
    for name in ARGS.group or sorted(GROUPS):
        suite.addTests(loader.loadTestsFromTestCase(GROUPS[name]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
