"""Builds the extension id3sift._id3sift through the project's CMake build,
so pip and the programs compile the same sources the same way."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """ID3SIFT_VERSION_STRING of include/id3sift/version.h, the one place
    the version is written."""
    header = (ROOT / "include" / "id3sift" / "version.h").read_text(encoding="utf-8")
    found = re.search(r'^#define ID3SIFT_VERSION_STRING "([0-9.]+)"$', header, re.MULTILINE)
    if found is None:
        raise RuntimeError("include/id3sift/version.h defines no ID3SIFT_VERSION_STRING")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        package = build / "package"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 4))
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DID3SIFT_TESTS=OFF", "-DID3SIFT_PYTHON=ON",
             f"-DPython3_EXECUTABLE={sys.executable}",
             f"-DID3SIFT_PYTHON_PACKAGE_DIR={package}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "id3sift_python",
                        "--parallel", jobs], check=True)
        built = sorted(package.glob("_id3sift*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one _id3sift module in {package}, found {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("id3sift._id3sift")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
)
