"""python3 -m vorn against the vorn command: bytes, exit statuses, messages, the terminal."""

from __future__ import annotations

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import Drained, command_env

PYTHON_VORN = [sys.executable, "-m", "vorn"]


def run_both(vorn_command, args, **kwargs):
    native = subprocess.run([vorn_command, *args], capture_output=True, **kwargs)
    python = subprocess.run([*PYTHON_VORN, *args], capture_output=True, **kwargs)
    return native, python


def assert_same(native, python, what):
    assert python.returncode == native.returncode, what
    assert python.stdout == native.stdout, what
    assert python.stderr == native.stderr, what


def test_the_same_listing_to_a_file_or_a_pipe(inputs, vorn_command, work):
    # Each table of cases as one file, and the other inputs as they are.
    tables = {}
    for name in inputs.names:
        table = name.split(":")[0]
        tables[table] = tables.get(table, b"") + inputs.data[name]
    paths = []
    for table, data in tables.items():
        path = work / f"table-{table}.bin"
        path.write_bytes(data)
        paths.append(path)
    for path in paths:
        native, python = run_both(vorn_command, [str(path)])
        assert native.returncode == 0
        assert_same(native, python, path.name)
    out = work / "python-vorn.lst"
    with open(out, "wb") as f:
        subprocess.run([*PYTHON_VORN, str(inputs.paths["random-large"])], stdout=f, check=True)
    native = subprocess.run([vorn_command, str(inputs.paths["random-large"])],
                            stdout=subprocess.PIPE, check=True).stdout
    assert out.read_bytes() == native


@pytest.mark.parametrize("args", [
    [],
    ["a", "b"],
    ["/nonexistent/file.com"],
    ["/"],
    ["no\x1bsuch\x07file\x7f.com"],
    ["/proc/self/mem"],  # opens, then fails to read
    [""],
])
def test_the_same_statuses_and_messages(args, vorn_command):
    native, python = run_both(vorn_command, args)
    assert_same(native, python, args)
    assert native.returncode in (1, 255)


def test_a_failed_write_is_reported_as_the_command_reports_it(inputs, vorn_command):
    path = str(inputs.paths["random-large"])
    for stdout in (open("/dev/full", "wb"), None):
        if stdout is None:  # standard output closed
            native, python = (subprocess.run(cmd, stdout=subprocess.DEVNULL, capture_output=False,
                                             stderr=subprocess.PIPE,
                                             preexec_fn=lambda: os.close(1))
                              for cmd in ([vorn_command, path], [*PYTHON_VORN, path]))
        else:
            native, python = (subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE)
                              for cmd in ([vorn_command, path], [*PYTHON_VORN, path]))
            stdout.close()
        assert native.returncode == 1
        assert python.returncode == native.returncode
        assert python.stderr == native.stderr
        assert python.stderr.startswith(b"vorn: error writing standard output: ")


def read_some_then_close(cmd, count):
    """Runs `cmd` into a pipe, reads `count` bytes and closes the pipe; the bytes, the
    status, standard error and the peak resident memory in KiB up to then (from /proc: the
    rusage of a child counts the pages of the parent that forked it)."""
    process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stderr = Drained(process.stderr)
    got = process.stdout.read(count)
    status = Path(f"/proc/{process.pid}/status").read_text()
    peak = int(status.split("VmHWM:")[1].split()[0])
    process.stdout.close()
    process.wait()
    return got, process.returncode, stderr.result(), peak


def test_a_5_gib_file_streams_and_an_early_closed_pipe_is_quiet(sparse_5g, vorn_command):
    count = 32 << 20
    native = read_some_then_close([vorn_command, str(sparse_5g)], count)
    python = read_some_then_close([*PYTHON_VORN, str(sparse_5g)], count)
    assert len(native[0]) == count and python[0] == native[0]
    assert native[1] == python[1] == -signal.SIGPIPE
    assert native[2] == python[2] == b""
    # In constant memory: less than the 32 MiB read, let alone the file; the interpreter
    # itself takes about 10 MiB.
    assert python[3] < 24 * 1024, python[3]
    # Where the parent ignores SIGPIPE, the command's write fails with EPIPE: no message,
    # status 1. Python ignores SIGPIPE itself before vorn runs, so python3 -m vorn cannot tell
    # an inherited SIG_IGN from its own and takes the default action: quiet as well, but ended
    # by the signal.
    ignoring = dict(preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    statuses = []
    for cmd in ([vorn_command, str(sparse_5g)], [*PYTHON_VORN, str(sparse_5g)]):
        process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **ignoring)
        stderr = Drained(process.stderr)
        process.stdout.read(1 << 20)
        process.stdout.close()
        statuses.append(process.wait())
        assert stderr.result() == b""
    assert statuses == [1, -signal.SIGPIPE]


# The row of a zero pair, which fills all of a sparse file but its few bytes of code.
ZERO_ROW = b"add.b Al,(B,Si)"


def test_a_5_gib_file_lists_to_the_end_as_the_command_does(sparse_5g, vorn_command):
    """Past 4 GiB, where a 32-bit count would wrap, to the very end: the rows other than the
    zero pairs (the code at the end, its positions, the closing line) are the command's, and
    the memory stays flat while some 70 GB of listing go through a pipe."""
    runs = []
    for cmd in ([vorn_command, str(sparse_5g)], [*PYTHON_VORN, str(sparse_5g)]):
        lister = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        errors = Drained(lister.stderr)
        kept = subprocess.Popen(["grep", "-a", "-v", "-F", ZERO_ROW.decode()],
                                stdin=lister.stdout, stdout=subprocess.PIPE,
                                env=command_env(LC_ALL="C"))
        output = Drained(kept.stdout)
        lister.stdout.close()  # grep holds the pipe's reading end now
        runs.append((lister, errors, kept, output))
    peak = 0
    python = runs[1][0]
    while python.poll() is None:
        try:
            status = Path(f"/proc/{python.pid}/status").read_text()
            peak = max(peak, int(status.split("VmHWM:")[1].split()[0]))
        except (OSError, IndexError):
            pass
        time.sleep(0.5)
    results = []
    for lister, errors, kept, output in runs:
        results.append((lister.wait(), errors.result(), output.result()))
        assert kept.wait() == 0
    assert results[0][:2] == (0, b"")
    assert results[1] == results[0]
    # The call back over the 4 GiB mark and the jump past the end, at their positions.
    assert b"\nffc1 E88000 bsr.w #$8000\nffc4 90 nop \nffc5 66E900010000 bra.l #$100\n" in results[0][2], \
        results[0][2][-400:]
    assert results[0][2].endswith(b"\nThanxx...\n")
    assert 0 < peak < 24 * 1024, f"peak resident memory {peak} kB"


def run_on_terminal(cmd, env, stderr_too=True):
    """Runs `cmd` with standard output (and error) on a pseudo-terminal; what it wrote there
    and its exit status."""
    master, slave = pty.openpty()
    process = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=slave if stderr_too else subprocess.PIPE, env=env)
    stderr = Drained(process.stderr)
    os.close(slave)
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            process.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the last writer has closed the terminal
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    return b"".join(chunks), process.wait(), stderr.result()


@pytest.mark.parametrize("lang", ["C.UTF-8", "C", "POSIX"])
def test_the_terminal_form_on_a_tty(lang, inputs, vorn_command):
    env = command_env(LANG=lang)
    for args in ([str(inputs.paths["sample"])], [str(inputs.paths["branches"])], [],
                 ["no\x1bsuch\x07file.com"], ["/proc/self/mem"], [b"\xff\x1b[2J.com"]):
        native = run_on_terminal([vorn_command, *args], env)
        python = run_on_terminal([*PYTHON_VORN, *args], env)
        assert python == native, (lang, args)
    # The form is chosen by standard output alone; a message names the file as standard error
    # is, a terminal or not.
    native = run_on_terminal([vorn_command, "/proc/self/mem"], env, stderr_too=False)
    python = run_on_terminal([*PYTHON_VORN, "/proc/self/mem"], env, stderr_too=False)
    assert python == native
    assert b"\x1b[30G" in run_on_terminal([vorn_command, str(inputs.paths["sample"])], env)[0]


# Names with C1 controls (0x9B is CSI to some terminals): the name, as a UTF-8 terminal gets it
# (U+0080-U+009F and the bytes that are no UTF-8 escaped, a character kept whole even where one
# of its bytes is 0x80-0x9F) and as a terminal of another locale gets it (the bytes 0x80-0x9F
# escaped).
C1_NAMES = [
    (b"c1\xc2\x9b2J\x9b31m", b"c1\\302\\2332J\\23331m", b"c1\xc2\\2332J\\23331m"),
    (b"\xc2\x80-\xc2\x9f-\xc2\xa0", b"\\302\\200-\\302\\237-\xc2\xa0",
     b"\xc2\\200-\xc2\\237-\xc2\xa0"),
    (b"\xc5\x9b \xe6\x97\xa5 \xf0\x9f\x98\x80", b"\xc5\x9b \xe6\x97\xa5 \xf0\x9f\x98\x80",
     b"\xc5\\233 \xe6\\227\xa5 \xf0\\237\\230\\200"),
    # A byte that is never UTF-8, a stray continuation, an overlong ESC, a cut sequence, a
    # surrogate, past U+10FFFF, one cut by the end.
    (b"\xff\x85\xc0\x9b\xe2\x82A\xed\xa0\x80\xf4\x90\x80\x80\xc5",
     b"\\377\\205\\300\\233\\342\\202A\\355\\240\\200\\364\\220\\200\\200\\305",
     b"\xff\\205\xc0\\233\xe2\\202A\xed\xa0\\200\xf4\\220\\200\\200\xc5"),
]


@pytest.mark.parametrize("lang", ["C.UTF-8", "C", "POSIX"])
@pytest.mark.parametrize("name, in_utf8, in_bytes", C1_NAMES,
                         ids=["csi", "edges", "characters", "no-utf8"])
def test_c1_controls_of_names_are_escaped_as_the_locale_reads_them(lang, name, in_utf8, in_bytes,
                                                                   vorn_command, work):
    env = command_env(LANG=lang)
    escaped = in_utf8 if lang == "C.UTF-8" else in_bytes
    folder = work / "c1-names"
    folder.mkdir(exist_ok=True)
    missing = os.fsencode(folder) + b"/" + name
    link = os.fsencode(folder) + b"/mem-" + name
    if not os.path.lexists(link):
        os.symlink("/proc/self/mem", link)
    # Standard output a pipe, standard error the terminal: its locale counts all the same.
    to_stderr = ["sh", "-c", 'exec "$@" > /dev/null', "sh"]
    for cmd in ([vorn_command], PYTHON_VORN):
        out, status, _ = run_on_terminal([*cmd, missing], env)
        assert status == 255
        assert out.endswith(b"source : " + os.fsencode(folder) + b"/" + escaped), (cmd, out)
        out, status, _ = run_on_terminal([*to_stderr, *cmd, link], env)
        assert status == 1
        assert out == (b"vorn: error reading " + os.fsencode(folder) + b"/mem-" + escaped +
                       b": Input/output error\r\n"), (cmd, out)
    # To a pipe, the name as given.
    for cmd in ([vorn_command], PYTHON_VORN):
        ran = subprocess.run([*cmd, missing], capture_output=True, env=env)
        assert ran.stdout.endswith(b"source : " + missing)


def test_the_locale_of_the_environment_decides_the_banner(inputs, vorn_command):
    for env in (command_env(LC_ALL="C.UTF-8"), command_env(LC_CTYPE="C.UTF-8"),
                command_env(LANG="C.UTF-8", LC_ALL="C"), command_env(LC_CTYPE="C")):
        native = run_on_terminal([vorn_command, str(inputs.paths["sample"])], env)
        python = run_on_terminal([*PYTHON_VORN, str(inputs.paths["sample"])], env)
        assert python == native, env


def test_the_terminal_form_in_tmux(inputs, vorn_command, work):
    tmux = shutil.which("tmux")
    if tmux is None:
        pytest.skip("tmux is not installed (Debian: tmux)")
    screens = []
    for cmd in ([vorn_command], PYTHON_VORN):
        socket = work / f"tmux-{len(screens)}.sock"
        base = [tmux, "-u", "-S", str(socket), "-f", "/dev/null"]
        shell = " ".join(f"'{part}'" for part in [*cmd, str(inputs.paths["sample"])])
        # The line after the command's, read off the screen itself: a file that the pane's shell
        # makes can be there before tmux has drawn what the command wrote.
        subprocess.run([*base, "new-session", "-d", "-x", "100", "-y", "60",
                        f"env LANG=C.UTF-8 {shell}; echo vorn-exit=$?; exec sleep 60"],
                       check=True)
        try:
            deadline = time.monotonic() + 30
            while True:
                screen = subprocess.run([*base, "capture-pane", "-p"], stdout=subprocess.PIPE,
                                        check=True).stdout
                if b"\nvorn-exit=" in screen or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            assert b"\nvorn-exit=0\n" in screen, screen
            screens.append(screen)
        finally:
            subprocess.run([*base, "kill-server"], check=False)
    assert screens[0] == screens[1]
    assert "V.Béta".encode() in screens[0]
    # The text at column 30, as the cursor move puts it.
    assert any(len(line) > 30 and line[29:30] != b" " and line[28:29] == b" "
               for line in screens[0].splitlines())


def test_python_m_vorn_uses_the_package_installed(vorn_command):
    out = subprocess.run([sys.executable, "-c", "import vorn, vorn.__main__; print(vorn.__file__)"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    assert "site-packages" in out


def test_past_the_file_size_limit_it_ends_by_sigxfsz(inputs, vorn_command, work):
    """Under `ulimit -f 100` a listing larger than 100 KiB ends the command by SIGXFSZ (status
    153 in the shell), which Python ignores for itself: python3 -m vorn ends the same way,
    having written the same first 100 KiB."""
    path = str(inputs.paths["random-large"])
    results = []
    for cmd in ([vorn_command, path], [*PYTHON_VORN, path]):
        out = work / "limited.lst"
        run = subprocess.run(["sh", "-c", 'ulimit -f 100; "$@" > "$0"; exit $?', str(out), *cmd],
                             stderr=subprocess.PIPE)
        results.append((run.returncode, run.stderr, out.read_bytes()))
    assert results[0][0] == 128 + signal.SIGXFSZ
    assert results[1] == results[0]
    # 100 blocks: of 512 bytes for dash, of 1 KiB for bash.
    assert len(results[0][2]) in (100 * 512, 100 * 1024)
