"""python3 -m vorn FILE: the vorn command, with the same bytes, messages and exit statuses.

The command's own code runs (src/cli/program.cpp, compiled into the extension with the
system's side of the command line): its banner, usage and messages, the escaping of names
bound for a terminal, and its exit statuses, 0 when listed, 1 when a read or a write failed
part way, 255 for a wrong argument count or a file that cannot be opened. What is decided here
is what the command decides before it runs: whether standard output and standard error are
terminals (the terminal form, with the text at column 30), and whether the locale's character
set is UTF-8 (the banner's é in UTF-8 on a terminal).
"""

from __future__ import annotations

import os
import signal
import sys
from typing import List, Optional

from . import _vorn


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


def main(args: Optional[List[str]] = None) -> int:
    if args is None:
        args = sys.argv[1:]
    terminal = os.isatty(1)
    error_terminal = os.isatty(2)
    # The locale matters only to what reaches a terminal: the banner, and the names in messages.
    utf8 = (terminal or error_terminal) and locale_is_utf8()
    if os.name == "nt":
        # The names as the command carries them on Windows (WTF-8); Python's own console
        # handling is not the command's, so standard output is written as a file.
        names = [a.encode("utf-8", "surrogatepass") for a in args]
        terminal = utf8 = False
    else:
        names = [os.fsencode(a) for a in args]
    return _vorn._run_command(names, terminal, utf8, error_terminal)


def default_signals() -> None:
    """The signals' actions of a command run from a shell, which Python changes for itself:
    Ctrl-C ends the process at once, a write to a pipe whose reader has gone ends it
    (SIGPIPE), and so does a write past the file size limit (SIGXFSZ, `ulimit -f`)."""
    for name in ("SIGINT", "SIGPIPE", "SIGXFSZ"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), signal.SIG_DFL)


if __name__ == "__main__":
    default_signals()
    sys.exit(main())
