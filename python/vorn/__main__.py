"""python3 -m vorn FILE: the vorn command, with the same bytes, messages and exit statuses.

Standard output gets the listing; on a terminal in its terminal form (the text at column 30),
with the banner's é in UTF-8 when the locale's character set is UTF-8. Exit status 0 when
listed, 1 when a read or a write failed part way, 255 for a wrong argument count or a file that
cannot be opened.
"""

from __future__ import annotations

import errno
import os
import signal
import stat
import sys
from typing import List, Optional

from . import _vorn

EXIT_LISTED = 0
EXIT_IO_ERROR = 1
EXIT_START_UP = 255

USAGE = b"Usage :  unsigned char  <fichier.exe|fichier.com>\n"
OPEN_ERROR = b"erreur en lecture du fichier source : "


def banner(utf8: bool) -> bytes:
    """The banner as the core writes it: what a listing holds before its first row."""
    probe = b"\x90"
    whole = _vorn.listing(probe, utf8=utf8)
    return whole[: whole.index(_vorn.listing(probe, rows_only=True))]


def written_name(name: bytes, terminal: bool) -> bytes:
    """A file name for a message; bound for a terminal, its control bytes become visible
    escapes (\\033), so that a crafted name cannot send sequences to the terminal."""
    if not terminal:
        return name
    return b"".join(
        b"\\%03o" % c if c < 0x20 or c == 0x7F else bytes((c,)) for c in name
    )


def locale_is_utf8() -> bool:
    """Whether the locale of the environment uses UTF-8, as setlocale(LC_CTYPE, "") and
    nl_langinfo(CODESET) tell the command."""
    import locale

    # For the C or POSIX locale, Python turns on its UTF-8 mode by itself and may have moved
    # LC_CTYPE to C.UTF-8 already: the command would have seen plain ASCII.
    requested = "utf8" in getattr(sys, "_xoptions", {}) or os.environ.get("PYTHONUTF8") == "1"
    if sys.flags.utf8_mode and not requested:
        return False
    try:
        return locale.nl_langinfo(locale.CODESET) == "UTF-8"
    except (AttributeError, ValueError):
        return False


def write_all(fd: int, data: bytes) -> None:
    """Writes what it can: the command takes no notice of a failed banner or usage."""
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view) :]
        except OSError:
            return


def report(terminal: bool, what: bytes, name: Optional[bytes], error: int) -> None:
    message = b"vorn: " + what
    if name is not None:
        message += b" " + written_name(name, terminal)
    message += b": " + os.strerror(error).encode("utf-8", "surrogateescape") + b"\n"
    write_all(2, message)


def open_input(name: bytes) -> Optional[int]:
    """The file open for reading, or None when it cannot be opened or is a folder."""
    try:
        fd = os.open(name, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0))
    except (OSError, ValueError):
        return None
    try:
        if stat.S_ISDIR(os.fstat(fd).st_mode):
            os.close(fd)
            return None
    except OSError:
        os.close(fd)
        return None
    return fd


def main(args: Optional[List[str]] = None) -> int:
    if args is None:
        args = sys.argv[1:]
    terminal = os.isatty(1)
    error_terminal = os.isatty(2)
    utf8 = terminal and locale_is_utf8()

    if len(args) == 1:
        name = os.fsencode(args[0])
        fd = open_input(name)
        if fd is not None:
            try:
                status, read_error, write_error = _vorn._list_descriptors(fd, 1, terminal, utf8)
            finally:
                os.close(fd)
            if status == 0:
                return EXIT_LISTED
            if status == 2:  # VORN_WRITE_ERROR; the reader of a pipe gone is no error worth a word
                if write_error != errno.EPIPE:
                    report(error_terminal, b"error writing standard output", None, write_error)
            elif status == 1:  # VORN_READ_ERROR
                report(error_terminal, b"error reading", name, read_error)
            else:  # the listing's buffers could not be had
                report(error_terminal, b"cannot list", name, errno.ENOMEM)
            return EXIT_IO_ERROR

    message = banner(utf8)
    if len(args) != 1:
        message += USAGE
    else:
        message += OPEN_ERROR + written_name(os.fsencode(args[0]), terminal)
    write_all(1, message)
    return EXIT_START_UP


if __name__ == "__main__":
    # As the command: Ctrl-C ends the process at once, and so does a write to a pipe whose
    # reader has gone. Python ignores SIGPIPE for itself; a command run from a shell has the
    # default action.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
