"""The Python examples of docs/python.md (and of python/README.md, the package's page) run as they
stand, on the sample as prog.com."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys


def test_the_readme_example_runs(source, work, vorn_command):
    text = (source / "docs" / "python.md").read_text(encoding="utf-8")
    section = text[text.index("# vorn for Python"):]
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


def record_example(text: str):
    """The example that reads the record, and what the text after it says that it prints."""
    start = text.index("```python\n", text.index("vorn.rows(code, origin=0x100)") - 400) + 10
    end = text.index("```", start)
    claim = text[end + 3:].lstrip("\n")
    claim = claim[:claim.index("\n\n")]
    return text[start:end], re.findall(r"`([^`]+)`", claim)


def test_the_record_examples_print_what_they_say(source, work):
    readme = (source / "docs" / "python.md").read_text(encoding="utf-8")
    section = readme[readme.index("# vorn for Python"):]
    examples = [record_example(section),
                record_example((source / "python" / "README.md").read_text(encoding="utf-8"))]
    assert examples[0] == examples[1]
    for code, claimed in examples:
        run = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True,
                             check=True, env={**os.environ, "PYTHONPATH": ""}, cwd=work)
        assert run.stdout.splitlines() == claimed
        assert "re." not in code and "import re" not in code  # no text read back
