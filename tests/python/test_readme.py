"""The Python example of README.md runs as it stands, on the sample as prog.com."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys


def test_the_readme_example_runs(source, work, vorn_command):
    text = (source / "README.md").read_text(encoding="utf-8")
    section = text[text.index("## vorn for Python"):]
    example = section[section.index("```python\n") + 10:]
    example = example[:example.index("```")]
    folder = work / "readme"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    shutil.copy(source / "samples" / "hello.com", folder / "prog.com")
    run = subprocess.run([sys.executable, "-c", example], cwd=folder, stdout=subprocess.PIPE,
                         check=True, env={**os.environ, "PYTHONPATH": ""})
    assert run.stdout.count(b"\n") > 10
    native = subprocess.run([vorn_command, "prog.com"], cwd=folder, stdout=subprocess.PIPE,
                            check=True).stdout
    assert (folder / "prog.lst").read_bytes() == native
