"""The Python suite's fixtures: the command, the C API's view (api_dump) and the inputs, which
are every case of tests/cases, the sample and seeded random files."""

from __future__ import annotations

import os
import random
import re
import subprocess
import threading
from pathlib import Path
from typing import IO, Dict, List, Optional, Tuple

import pytest


def pytest_addoption(parser):
    parser.addoption("--vorn", required=True, help="the vorn command")
    parser.addoption("--api-dump", required=True, help="tests/python/api_dump.cpp, built")
    parser.addoption("--source", required=True, help="the top of the source tree")
    parser.addoption("--work", required=True, help="a scratch folder")


def parse_case_bytes(text: str) -> bytes:
    """"26 8B 07" or "FF*3": the bytes of one case of tests/cases."""
    out = bytearray()
    for token in text.split():
        value, _, count = token.partition("*")
        out += bytes([int(value, 16)]) * (int(count) if count else 1)
    return bytes(out)


def load_cases(folder: Path) -> List[Tuple[str, bytes]]:
    cases = []
    for path in sorted(folder.glob("*.cases")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if not line or line.startswith("#"):
                continue
            cases.append((f"{path.name}:{number}", parse_case_bytes(line.split("=>")[0])))
    return cases


def random_inputs() -> List[Tuple[str, bytes]]:
    rng = random.Random(20)
    sizes = [1, 2, 3, 15, 16, 17, 255, 4095, 4096, 4097] + [rng.randrange(1, 20000) for _ in range(10)]
    inputs = [(f"random-{i}-{size}", rng.randbytes(size)) for i, size in enumerate(sizes)]
    # Past the core's input and output blocks (64 and 128 KiB) several times.
    inputs.append(("random-large", rng.randbytes(300 * 1024 + 7)))
    # Prefixes, 0F and branch opcodes densely, for targets and prefix runs.
    alphabet = bytes([0x26, 0x2E, 0x66, 0x67, 0xF0, 0xF3, 0x0F, 0x70, 0x7F, 0xE2, 0xE3, 0xE8,
                      0xE9, 0xEB, 0x80, 0x84, 0x00, 0xFF, 0xC8, 0x9A])
    inputs.append(("branches", bytes(rng.choice(alphabet) for _ in range(60000))))
    return inputs


class Inputs:
    def __init__(self, source: Path, work: Path):
        self.folder = work / "inputs"
        self.folder.mkdir(parents=True, exist_ok=True)
        named = load_cases(source / "tests" / "cases")
        named.append(("sample", (source / "samples" / "hello.com").read_bytes()))
        named.append(("empty", b""))
        named += random_inputs()
        self.names = [name for name, _ in named]
        self.data: Dict[str, bytes] = dict(named)
        self.paths: Dict[str, Path] = {}
        for i, (name, data) in enumerate(named):
            path = self.folder / f"{i:04d}-{re.sub(r'[^A-Za-z0-9]+', '_', name)}.bin"
            path.write_bytes(data)
            self.paths[name] = path


class CApi:
    """The C library's listings and rows of the inputs, through api_dump."""

    def __init__(self, program: str):
        self.program = program

    def _run(self, mode: str, number: int, paths: List[Path]) -> List[bytes]:
        out = subprocess.run([self.program, mode, str(number), *map(str, paths)],
                             stdout=subprocess.PIPE, check=True).stdout
        results, at = [], 0
        while at < len(out):
            end = out.index(b"\n", at)
            header = out[at:end]
            assert header.startswith(b"== "), header
            size = int(header[3:])
            results.append(out[end + 1:end + 1 + size])
            at = end + 1 + size
        assert len(results) == len(paths)
        return results

    def listings(self, flags: int, paths: List[Path]) -> List[bytes]:
        return self._run("list", flags, paths)

    def rows(self, start: int, path: Path) -> List[tuple]:
        """(offset, length, position, echo, text, line, target) per row, as vorn.Row has them."""
        rows = []
        for line in self._run("rows", start, [path])[0].decode("latin-1").splitlines():
            offset, length, has_position, target, echo, text, whole = line.split("\t")
            rows.append((int(offset), int(length),
                         (int(offset) + 1) % 65536 if has_position == "1" else None,
                         echo, text, whole, None if target == "-" else int(target)))
        return rows


@pytest.fixture(scope="session")
def source(request) -> Path:
    return Path(request.config.getoption("--source"))


@pytest.fixture(scope="session")
def work(request) -> Path:
    path = Path(request.config.getoption("--work"))
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def vorn_command(request) -> str:
    return request.config.getoption("--vorn")


@pytest.fixture(scope="session")
def c_api(request) -> CApi:
    return CApi(request.config.getoption("--api-dump"))


@pytest.fixture(scope="session")
def inputs(source, work) -> Inputs:
    return Inputs(source, work)


@pytest.fixture(scope="session")
def sparse_5g(work) -> Path:
    """A 5 GiB file of which only a few bytes near the end are not zeros, taking no room."""
    path = work / "sparse-5g.bin"
    size = 5 << 30
    if not path.exists() or path.stat().st_size != size:
        with open(path, "wb") as f:
            f.truncate(size)
            f.seek(size - 64)
            # A call back over the 4 GiB mark, and a jump forward past the end.
            f.write(bytes([0xE8, 0x00, 0x80, 0x90, 0x66, 0xE9, 0x00, 0x01, 0x00, 0x00]))
    return path


def command_env(**extra: str) -> Dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    env.update(extra)
    return env


class Drained:
    """All that a child's pipe gives, read on a thread of its own from the moment the child is
    made: a pipe read only after waiting for the child (or for another pipe) would hold the child
    up once its 64 KiB are full."""

    def __init__(self, pipe: Optional[IO[bytes]]):
        self._data = b""
        self._thread: Optional[threading.Thread] = None
        if pipe is not None:
            self._thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
            self._thread.start()

    def _read(self, pipe: IO[bytes]) -> None:
        with pipe:
            self._data = pipe.read()

    def result(self, timeout: float = 120) -> bytes:
        """The bytes, once the pipe has closed."""
        if self._thread is not None:
            self._thread.join(timeout)
            if self._thread.is_alive():
                raise TimeoutError(f"the pipe is still open after {timeout} s")
        return self._data
