"""The README's Python examples run, and print what it shows.

Each ```python block of the section "From Python" runs in a scratch copy of
the fixtures; when a ```text block follows it, its standard output must
equal that block.
"""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE


def examples():
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", section, flags=re.S | re.M)
    found = []
    for n, (language, body) in enumerate(blocks):
        if language == "python":
            following = blocks[n + 1] if n + 1 < len(blocks) else ("", "")
            found.append((body, following[1] if following[0] == "text" else None))
    return found


@pytest.mark.parametrize("code, output", examples(),
                         ids=lambda value: value.split("\n", 1)[0] if value else "-")
def test_readme_example(tmp_path, code, output):
    shutil.copytree(SOURCE / "tests" / "fixtures", tmp_path / "tests" / "fixtures")
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                         text=True, env=os.environ, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    if output is not None:
        assert run.stdout == output
