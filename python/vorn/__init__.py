"""vorn: lists 8086, 286, 386 and 486 machine code in a Motorola-68000-flavoured syntax.

The listing engine of vorn, compiled in from its C core:

    listing(data, terminal=False, utf8=False, rows_only=False) -> bytes
    rows(data, start=0, origin=0) -> an iterator of Row (offset, length, position, echo,
                           text, line, target, and the instruction record: mnemonic,
                           suffix, operand_size, prefixes, operands, flow, indirect, far,
                           address, target_address, displacement), made as they are asked for
    list_file(path, out)         streams the listing of a file to a binary file object
    list_stream(readable, writable)

`data` is anything with the buffer protocol (bytes, bytearray, memoryview, mmap, array,
a NumPy array of bytes), read in place. The listing calls release the GIL while the core
works, so that listings in several threads run side by side.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Union

from ._vorn import Operand, Prefixes, Row, Rows, __version__, list_stream, listing

if TYPE_CHECKING:
    from ._vorn import Writable

__all__ = ["Operand", "Prefixes", "Row", "Rows", "__version__", "list_file", "list_stream", "listing", "rows"]

#: rows(data, start=0, origin=0): the rows of the listing that starts at offset `start` of
#: `data`. Each row's offset counts in the whole of `data`, and its position is the one the
#: listing of the whole would show there; its address is origin + offset (0x100 for a DOS
#: .com), from which a relative branch's target_address is computed. ValueError for a start
#: outside 0..len(data) or an origin outside 0..2**64-1.
rows = Rows


def list_file(
    path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]],
    out: Writable,
    *,
    terminal: bool = False,
    utf8: bool = False,
    rows_only: bool = False,
) -> None:
    """Streams the listing of the file at `path` to `out` (anything with write(), a binary
    file for example), in constant memory whatever the file's size. The file's errors are
    raised as the OSError subclass of their errno (FileNotFoundError, IsADirectoryError...)."""
    with open(path, "rb", buffering=0) as source:
        list_stream(source, out, terminal=terminal, utf8=utf8, rows_only=rows_only)
