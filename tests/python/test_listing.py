"""vorn.listing, vorn.list_stream and vorn.list_file against the C API and the command."""

from __future__ import annotations

import array
import gc
import io
import mmap
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import vorn

TERMINAL, UTF8, ROWS_ONLY = 1, 2, 4
FORMS = {  # keyword arguments -> the flags of the C API
    "file": ({}, 0),
    "terminal": ({"terminal": True}, TERMINAL),
    "terminal-utf8": ({"terminal": True, "utf8": True}, TERMINAL | UTF8),
    "utf8": ({"utf8": True}, UTF8),
    "rows-only": ({"rows_only": True}, ROWS_ONLY),
    "terminal-rows-only": ({"terminal": True, "rows_only": True}, TERMINAL | ROWS_ONLY),
}


@pytest.mark.parametrize("form", FORMS)
def test_every_form_as_the_c_api_lists_it(form, inputs, c_api):
    kwargs, flags = FORMS[form]
    paths = [inputs.paths[name] for name in inputs.names]
    expected = c_api.listings(flags, paths)
    for name, want in zip(inputs.names, expected):
        data = inputs.data[name]
        assert vorn.listing(data, **kwargs) == want, name
        # Streamed in pieces of every size the reader may be given.
        out = io.BytesIO()
        vorn.list_stream(io.BytesIO(data), out, **kwargs)
        assert out.getvalue() == want, name


def test_listing_as_the_command_writes_it(inputs, vorn_command):
    for name in inputs.names:
        command = subprocess.run([vorn_command, str(inputs.paths[name])], stdout=subprocess.PIPE,
                                 check=True).stdout
        assert vorn.listing(inputs.data[name]) == command, name
        out = io.BytesIO()
        vorn.list_file(inputs.paths[name], out)
        assert out.getvalue() == command, name


def test_version_is_the_project_version(source):
    text = (source / "CMakeLists.txt").read_text(encoding="utf-8")
    import re

    version = re.search(r"project\(vorn VERSION (\d+\.\d+\.\d+)", text).group(1)
    assert vorn.__version__ == version
    assert vorn._vorn.VERSION_STRING == version


def buffers_of(data: bytes, path):
    """The same bytes as every kind of buffer."""
    yield "bytes", data
    yield "bytearray", bytearray(data)
    yield "memoryview", memoryview(data)
    yield "memoryview-slice", memoryview(b"\x90" * 5 + data + b"\x90" * 3)[5:5 + len(data)]
    yield "array-B", array.array("B", data)
    with open(path, "rb") as f:
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
            yield "mmap", m
    try:
        import numpy
    except ImportError:
        return
    yield "numpy-uint8", numpy.frombuffer(data, dtype=numpy.uint8)
    yield "numpy-int8-copy", numpy.array(list(data), dtype=numpy.uint8).view(numpy.int8)


def test_every_buffer_type_is_read_in_place(inputs):
    data = inputs.data["random-large"]
    want = vorn.listing(data)
    want_rows = [r.line for r in vorn.rows(data, start=1000)]
    for kind, buffer in buffers_of(data, inputs.paths["random-large"]):
        assert vorn.listing(buffer) == want, kind
        assert [r.line for r in vorn.rows(buffer, start=1000)] == want_rows, kind
    # Items wider than a byte are listed as their bytes in memory.
    words = array.array("H", [0x0B8B, 0x9090])
    assert vorn.listing(words) == vorn.listing(words.tobytes())


def test_no_copy_is_made_and_the_buffer_is_let_go():
    data = bytearray(b"\x90" * 100)
    rows = vorn.rows(data)
    next(rows)
    # The rows read the bytearray itself, which cannot change size under them ...
    with pytest.raises(BufferError):
        data.extend(b"\x90")
    for _ in rows:
        pass
    # ... and give it back once done.
    data.extend(b"\x90")
    before = sys.getrefcount(data)
    vorn.listing(data)
    list(vorn.rows(data))
    del rows
    gc.collect()
    assert sys.getrefcount(data) == before


BAD_ARGUMENTS = [
    (lambda: vorn.listing("90"), TypeError),
    (lambda: vorn.listing(144), TypeError),
    (lambda: vorn.listing(None), TypeError),
    (lambda: vorn.listing([0x90]), TypeError),
    (lambda: vorn.listing(memoryview(b"\x90\x90\x90\x90")[::2]), TypeError),
    (lambda: vorn.listing(b"\x90", colour=True), TypeError),
    (lambda: vorn.listing(), TypeError),
    (lambda: vorn.rows("90"), TypeError),
    (lambda: vorn.rows(b"\x90", "0"), TypeError),
    (lambda: vorn.rows(b"\x90", 1.0), TypeError),
    (lambda: vorn.rows(b"\x90", start=2), ValueError),
    (lambda: vorn.rows(b"", start=1), ValueError),
    (lambda: vorn.rows(b"\x90", start=-1), ValueError),
    (lambda: vorn.rows(b"\x90", start=2**70), ValueError),
    (lambda: vorn.rows(b"\x90", start=-2**70), ValueError),
    (lambda: vorn.rows(b"\x90", start=True), TypeError),
    (lambda: vorn.rows(b"\x90", start=None), TypeError),
    (lambda: vorn.listing(b"\x90", terminal="yes"), TypeError),
    (lambda: vorn.listing(b"\x90", utf8=1), TypeError),
    (lambda: vorn.listing(b"\x90", rows_only=None), TypeError),
    (lambda: vorn.list_stream(io.BytesIO(b"\x90"), io.BytesIO(), terminal="no"), TypeError),
    (lambda: vorn.list_file("/dev/null", io.BytesIO(), rows_only=0), TypeError),
    (lambda: vorn.list_stream(object(), io.BytesIO()), TypeError),
    (lambda: vorn.list_stream(io.BytesIO(b"\x90"), object()), TypeError),
    (lambda: vorn.list_stream(b"\x90", io.BytesIO()), TypeError),
    (lambda: vorn.list_file("/nonexistent/vorn-test.com", io.BytesIO()), FileNotFoundError),
    (lambda: vorn.list_file("/", io.BytesIO()), IsADirectoryError),
    (lambda: vorn.list_file(b"/nonexistent/vorn-test.com", io.BytesIO()), FileNotFoundError),
    (lambda: vorn.list_file(None, io.BytesIO()), TypeError),
    (lambda: vorn.Row(0, 1, None, "90", "nop", "90 nop", "x"), TypeError),
    (lambda: vorn.Row(-1, 1, None, "90", "nop", "90 nop", None), ValueError),
    (lambda: vorn.Row(0, 1, 65536, "90", "nop", "90 nop", None), ValueError),
]


@pytest.mark.parametrize("call,error", BAD_ARGUMENTS)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_starts_and_forms_that_are_taken():
    data = b"\x90\x0e\x1f"
    assert [r.offset for r in vorn.rows(data, 2)] == [2]
    assert [r.offset for r in vorn.rows(data, start=3)] == []
    assert vorn.listing(data, terminal=False, utf8=False, rows_only=True) == \
        vorn.listing(data, rows_only=True)
    try:
        import numpy
    except ImportError:
        return
    # What has __index__ is an int.
    assert [r.offset for r in vorn.rows(data, numpy.int64(1))] == [1, 2]


def test_rows_start_at_the_end_gives_no_row():
    assert list(vorn.rows(b"\x90\x90", start=2)) == []
    assert list(vorn.rows(b"")) == []


class Failure(Exception):
    pass


class FailingWriter:
    """Takes `good` writes, raises at the next one and records any call after it."""

    def __init__(self, good: int):
        self.good = good
        self.blocks = []
        self.raised = None
        self.calls_after = 0

    def write(self, block):
        if self.raised is not None:
            self.calls_after += 1
        if len(self.blocks) == self.good:
            self.raised = Failure(f"write {self.good + 1}")
            raise self.raised
        self.blocks.append(bytes(block))
        return len(block)


class FailingReader(io.RawIOBase):
    def __init__(self, data: bytes, good: int):
        self.data, self.good, self.at, self.reads = data, good, 0, 0
        self.raised = None

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.reads == self.good:
            self.raised = OSError(5, "the disk went away")
            raise self.raised
        self.reads += 1
        n = min(len(buffer), len(self.data) - self.at, 5000)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def test_a_failing_write_stops_the_listing_and_propagates(inputs):
    data = inputs.data["random-large"]
    whole = vorn.listing(data)
    for good in (0, 1, 3):
        out = FailingWriter(good)
        with pytest.raises(Failure) as caught:
            vorn.list_stream(io.BytesIO(data), out)
        assert caught.value is out.raised
        assert out.calls_after == 0
        assert len(out.blocks) == good
        assert whole.startswith(b"".join(out.blocks))
        with pytest.raises(Failure) as caught:
            vorn.list_file(inputs.paths["random-large"], FailingWriter(good))
        assert str(caught.value) == f"write {good + 1}"


def test_a_failing_read_stops_the_listing_and_propagates(inputs):
    data = inputs.data["random-large"]
    whole = vorn.listing(data)
    for good in (0, 2, 30):
        reader = FailingReader(data, good)
        out = FailingWriter(1000)
        with pytest.raises(OSError) as caught:
            vorn.list_stream(reader, out)
        assert caught.value is reader.raised
        written = b"".join(out.blocks)
        # Nothing after the failure: no rows of what was read, no closing line.
        assert whole.startswith(written)
        assert len(written) < len(whole)


def test_readers_and_writers_of_every_kind(inputs, work):
    data = inputs.data["random-large"]
    want = vorn.listing(data)

    class ReadOnly:  # read() alone, giving short reads
        def __init__(self):
            self.at = 0

        def read(self, size):
            piece = data[self.at:self.at + min(size, 777)]
            self.at += len(piece)
            return piece

    class Partial:  # a raw file's write(), taking part of what it is given
        def __init__(self):
            self.parts = []

        def write(self, block):
            take = min(len(block), 1000)
            self.parts.append(bytes(block[:take]))
            return take

    class Silent:  # write() of Python code that returns nothing
        def __init__(self):
            self.parts = []

        def write(self, block):
            self.parts.append(bytes(block))

    for reader in (ReadOnly(), io.BytesIO(data), io.BufferedReader(io.BytesIO(data))):
        for writer in (Partial(), Silent()):
            vorn.list_stream(reader if not isinstance(reader, ReadOnly) else ReadOnly(), writer)
            assert b"".join(writer.parts) == want
            if hasattr(reader, "seek"):
                reader.seek(0)
    # Raw files, unbuffered, both ways.
    target = work / "raw-out.lst"
    with open(inputs.paths["random-large"], "rb", buffering=0) as raw_in:
        with open(target, "wb", buffering=0) as raw_out:
            vorn.list_stream(raw_in, raw_out)
    assert target.read_bytes() == want

    class TooMuch:
        def read(self, size):
            return b"\x90" * (size + 1)

    class Grows:  # readinto() that makes its bytearray longer and claims all of it
        def readinto(self, buffer):
            buffer.extend(b"\x90" * 100000)
            return len(buffer)

    for reader in (TooMuch(), Grows()):
        with pytest.raises(ValueError):
            vorn.list_stream(reader, io.BytesIO())


def test_listings_in_threads_are_right_and_run_side_by_side(inputs):
    names = ["random-large", "branches", "sample", "random-9-4097"]
    want = {name: vorn.listing(inputs.data[name]) for name in names}
    big = inputs.data["random-large"] * 40
    results = {}

    def list_one(name):
        for _ in range(5):
            results[name] = vorn.listing(inputs.data[name])

    threads = [threading.Thread(target=list_one, args=(name,)) for name in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == want

    # The GIL is released while the core lists: another thread runs during one long call.
    ticks = []
    listing_now = threading.Event()
    done = threading.Event()

    def tick():
        while not done.is_set():
            if listing_now.is_set():
                ticks.append(1)
            time.sleep(0.0005)

    ticker = threading.Thread(target=tick)
    ticker.start()
    listing_now.set()
    vorn.listing(big)
    listing_now.clear()
    done.set()
    ticker.join()
    assert len(ticks) > 5


class Discard:
    def write(self, block):
        return len(block)


def test_ctrl_c_stops_a_long_listing_promptly():
    data = bytes(48 << 20)  # 24 M rows
    start = time.perf_counter()
    vorn.listing(data[: 4 << 20])
    eighth = time.perf_counter() - start  # an eighth of the whole listing's time

    def interrupt():
        time.sleep(eighth / 2)
        os.kill(os.getpid(), signal.SIGINT)

    for call in (lambda: vorn.listing(data),
                 lambda: vorn.list_stream(io.BytesIO(data), Discard())):
        t = threading.Thread(target=interrupt)
        start = time.perf_counter()
        t.start()
        with pytest.raises(KeyboardInterrupt):
            call()
        elapsed = time.perf_counter() - start
        t.join()
        # Stopped well before the whole listing could have been written.
        assert elapsed < eighth * 4, (elapsed, eighth)


CHILD_INTERRUPTED = r"""
import sys, time, vorn
data = bytes(512 << 20)  # zeros: about 6 GiB of listing, more than a few seconds of it
for _ in sys.argv[1:]:
    print("go", flush=True)
    try:
        vorn.listing(data)
        print("done", flush=True)
    except KeyboardInterrupt:
        stopped = time.monotonic()
        # The listing's buffer goes back to the system by itself, at once.
        while True:
            with open("/proc/self/statm") as f:
                resident = int(f.read().split()[1]) * 4096
            if resident < 256 << 20 or time.monotonic() > stopped + 5:
                break
            time.sleep(0.01)
        print(stopped, resident, flush=True)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_ctrl_c_is_as_prompt_late_in_a_listing_as_early():
    # The KeyboardInterrupt once waited for the listing's buffer to be freed, about 0.2 ms a
    # MiB of listing made: 10 ms after 0.1 s, 200 ms after 2 s.
    delays = ["0.1", "0.6", "1.5"]
    child = subprocess.Popen([sys.executable, "-c", CHILD_INTERRUPTED, *delays],
                             stdout=subprocess.PIPE, text=True)
    try:
        waits = []
        for delay in delays:
            assert child.stdout.readline() == "go\n"
            time.sleep(float(delay))
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            answer = child.stdout.readline().split()
            assert answer[0] != "done", "the listing ended before the signal"
            stopped, resident = float(answer[0]), int(answer[1])
            waits.append(stopped - sent)
            assert resident < 256 << 20, (delay, resident)
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
    assert max(waits) < 0.05, waits


def test_nothing_is_kept_after_a_failed_stream(inputs):
    data = inputs.data["random-9-4097"] * 8
    reader_data = io.BytesIO(data)
    import tracemalloc

    def fail_once(good_writes, good_reads):
        out = FailingWriter(good_writes)
        reader = FailingReader(data, good_reads) if good_reads is not None else reader_data
        reader_data.seek(0)
        before = (sys.getrefcount(out), sys.getrefcount(reader))
        try:
            vorn.list_stream(reader, out)
        except (Failure, OSError):
            pass
        else:
            raise AssertionError("no failure")
        # With the exception and its traceback gone (the test's objects kept it), the objects
        # are referred to as before.
        out.raised = None
        if good_reads is not None:
            reader.raised = None
        assert (sys.getrefcount(out), sys.getrefcount(reader)) == before

    for _ in range(3):
        fail_once(1, None)
        fail_once(100, 1)
    tracemalloc.start()
    first = tracemalloc.take_snapshot()
    for _ in range(200):
        fail_once(1, None)
        fail_once(100, 1)
    gc.collect()
    grown = sum(s.size_diff for s in tracemalloc.take_snapshot().compare_to(first, "filename"))
    tracemalloc.stop()
    assert grown < 64 * 1024, grown
