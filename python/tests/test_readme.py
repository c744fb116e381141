"""The Python examples of the README and of every page doc/*.md run, and
print what they show.

Each ```python block runs in a scratch directory with a copy of the
fixtures (tests/fixtures) and the library that doc/tagged_library.sh makes
with Debian's tag writers (Music, skipped where a writer is missing); when
a ```text block follows it, its standard output must equal that block.
"""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE

PAGES = [SOURCE / "README.md"] + sorted((SOURCE / "doc").glob("*.md"))


def examples():
    found = []
    for page in PAGES:
        text = page.read_text(encoding="utf-8")
        blocks = re.findall(r"^```(\w*)\n(.*?)^```$", text, flags=re.S | re.M)
        for n, (language, body) in enumerate(blocks):
            if language == "python":
                following = blocks[n + 1] if n + 1 < len(blocks) else ("", "")
                found.append(pytest.param(body, following[1] if following[0] == "text" else None,
                                          id=f"{page.name}:{body.splitlines()[0]}"))
    return found


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    """The tagged library, or None where a tag writer is missing."""
    music = tmp_path_factory.mktemp("library") / "Music"
    made = subprocess.run(["bash", str(SOURCE / "doc" / "tagged_library.sh"), str(music)],
                          capture_output=True, text=True, check=False)
    return music if made.returncode == 0 else None


@pytest.mark.parametrize("code, output", examples())
def test_page_example(tmp_path, library, code, output):
    shutil.copytree(SOURCE / "tests" / "fixtures", tmp_path / "tests" / "fixtures")
    if "Music" in code:
        if library is None:
            pytest.skip("the tagged library needs mid3v2, eyeD3, id3v2, ffmpeg and lame")
        shutil.copytree(library, tmp_path / "Music")
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                         text=True, env=os.environ, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    if output is not None:
        assert run.stdout == output
