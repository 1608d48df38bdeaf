"""Run by the interpreter of a fresh environment with nothing but the wheel installed: the
package imports, lists as the command does and runs as python3 -m vorn.
    wheel_check.py VORN SOURCE_DIR"""

import io
import os
import subprocess
import sys
from pathlib import Path

import vorn

vorn_command, source = sys.argv[1], Path(sys.argv[2])
sample = source / "samples" / "hello.com"
native = subprocess.run([vorn_command, str(sample)], stdout=subprocess.PIPE, check=True).stdout

site = Path(vorn.__file__).resolve().parent
assert "site-packages" in site.parts, f"vorn imported from elsewhere: {site}"
assert (site / "py.typed").exists() and (site / "_vorn.pyi").exists(), "types missing"
assert vorn.listing(sample.read_bytes()) == native
out = io.BytesIO()
vorn.list_file(sample, out)
assert out.getvalue() == native
rows = list(vorn.rows(sample.read_bytes()))
assert "".join(r.line + "\n" for r in rows).encode() == vorn.listing(sample.read_bytes(),
                                                                     rows_only=True)
assert any(r.target is not None for r in rows)
by_module = subprocess.run([sys.executable, "-m", "vorn", str(sample)], stdout=subprocess.PIPE,
                           env={**os.environ, "PYTHONPATH": ""}, check=True).stdout
assert by_module == native
print(f"vorn {vorn.__version__} from the wheel, in {site}: as the command")
