from typing import Iterator, Optional, Protocol, Tuple, Union

from _typeshed import ReadableBuffer, WriteableBuffer

__version__: str
VERSION_STRING: str

class _ReadInto(Protocol):
    def readinto(self, buffer: WriteableBuffer, /) -> Optional[int]: ...

class _Read(Protocol):
    def read(self, size: int, /) -> ReadableBuffer: ...

class Writable(Protocol):
    def write(self, data: bytes, /) -> object: ...

Readable = Union[_ReadInto, _Read]

class Row:
    __match_args__ = ("offset", "length", "position", "echo", "text", "line", "target")
    _fields: Tuple[str, ...]
    def __init__(
        self,
        offset: int,
        length: int,
        position: Optional[int],
        echo: str,
        text: str,
        line: str,
        target: Optional[int],
    ) -> None: ...
    @property
    def offset(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def position(self) -> Optional[int]: ...
    @property
    def echo(self) -> str: ...
    @property
    def text(self) -> str: ...
    @property
    def line(self) -> str: ...
    @property
    def target(self) -> Optional[int]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Rows(Iterator[Row]):
    def __init__(self, data: ReadableBuffer, start: int = 0) -> None: ...
    def __iter__(self) -> Rows: ...
    def __next__(self) -> Row: ...

def listing(
    data: ReadableBuffer, terminal: bool = False, utf8: bool = False, rows_only: bool = False
) -> bytes: ...
def list_stream(
    readable: Readable,
    writable: Writable,
    terminal: bool = False,
    utf8: bool = False,
    rows_only: bool = False,
) -> None: ...
def _list_descriptors(
    in_fd: int, out_fd: int, terminal: bool = False, utf8: bool = False
) -> Tuple[int, int, int]: ...
