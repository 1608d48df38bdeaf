"""Every call of the package, for mypy --strict to check against its stubs."""

from __future__ import annotations

import io
import mmap
import pickle
from typing import List, Optional, Tuple, Union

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

# The instruction record.
ah: Optional[int] = None
calls: List[int] = []
for row in vorn.rows(data, start=0, origin=0x100):
    mnemonic: str = row.mnemonic + row.suffix
    size: int = row.operand_size
    prefixes: vorn.Prefixes = row.prefixes
    segment: Optional[str] = prefixes.segment
    lock: bool = prefixes.lock
    repeat: Optional[str] = prefixes.repeat
    wide: bool = prefixes.operand_size or prefixes.address_size
    operands: Tuple[vorn.Operand, ...] = row.operands
    for op in operands:
        kind: str = op.kind
        shown: bool = op.shown
        op_text: str = op.text
        op_size: int = op.size
        register: Optional[str] = op.register
        base: Optional[str] = op.base
        index: Optional[str] = op.index
        scale: Optional[int] = op.scale
        displacement: Optional[int] = op.displacement
        absolute: Optional[bool] = op.absolute
        value: Optional[int] = op.value
        far_offset: Optional[int] = op.offset
        op_segment: Union[str, int, None] = op.segment
        if kind == "immediate" and value is not None:
            ah = value
    flow: str = row.flow
    if row.flow == "call" and row.target_address is not None:
        calls.append(row.target_address)
    jump: bool = row.indirect or row.far
    address: int = row.address
    relative: Optional[int] = row.displacement
state = pickle.dumps(first)
back: vorn.Row = pickle.loads(state)
