"""Every call of the package, for mypy --strict to check against its stubs."""

from __future__ import annotations

import io
import mmap
from typing import List, Optional

import vorn

data: bytes = b"\x0e\x1f\xe2\xfd"
whole: bytes = vorn.listing(data)
terminal: bytes = vorn.listing(bytearray(data), terminal=True, utf8=True, rows_only=False)
alone: bytes = vorn.listing(memoryview(data), rows_only=True)

lines: List[str] = []
targets: List[Optional[int]] = []
for row in vorn.rows(data, start=0):
    offset: int = row.offset
    length: int = row.length
    position: Optional[int] = row.position
    echo: str = row.echo
    text: str = row.text
    lines.append(row.line)
    targets.append(row.target)
rows: vorn.Rows = vorn.rows(data)
first: vorn.Row = next(rows)
again = vorn.Row(first.offset, first.length, first.position, first.echo, first.text,
                 first.line, first.target)
same: bool = again == first

out = io.BytesIO()
vorn.list_file("prog.com", out)
vorn.list_file(b"prog.com", out, terminal=True)
vorn.list_stream(io.BytesIO(data), out)
with open("prog.com", "rb") as f, open("prog.lst", "wb") as lst:
    vorn.list_stream(f, lst, utf8=True, terminal=True)
    with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        mapped: bytes = vorn.listing(m)
version: str = vorn.__version__
