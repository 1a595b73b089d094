"""pip install . — the Python module `tessera`, built by the project's CMake.

Debian's pip builds it without fetching anything when told to use the
packages already there:

    python3 -m pip install --no-build-isolation .

(inside a virtual environment made with --system-site-packages, or with
--break-system-packages for the system interpreter). The extension is the
CMake target _tessera; the package around it is python/tessera plus the
importers it shares its converters with (tools/import)."""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        os.makedirs(build, exist_ok=True)
        jobs = str(min(os.cpu_count() or 2, 4))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               f"-DPython_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target",
                               "tessera_python"])
        built = os.path.join(build, "python", "tessera")
        target = os.path.join(os.path.abspath(self.build_lib), "tessera")
        shutil.copytree(built, target, dirs_exist_ok=True)


setup(
    name="tessera",
    version="1.0",
    description="Subgraph search in a database of small labelled graphs",
    packages=[],
    ext_modules=[Extension("tessera._tessera", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
