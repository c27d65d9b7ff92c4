"""Builds vespera._vespera with the repository's CMake project, so that the
extension links the very library the C++ users get.

The CMake build directory is VESPERA_PYTHON_BUILD_DIR when it is set (a
kept directory makes rebuilds incremental), else setuptools' own temporary
one. The interpreter is the one running this script, and the parallel jobs
CMAKE_BUILD_PARALLEL_LEVEL's, as CMake reads it.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not (ROOT / "CMakeLists.txt").exists():
            raise RuntimeError(f"vespera's CMake project is not at {ROOT}: build from a clone")
        build_dir = Path(os.environ.get("VESPERA_PYTHON_BUILD_DIR") or Path(self.build_temp) / "cmake")
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            [
                "cmake", "-S", str(ROOT), "-B", str(build_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DVESPERA_BUILD_PYTHON=ON",
                "-DVESPERA_BUILD_TOOL=OFF",
                "-DVESPERA_BUILD_TESTS=OFF",
                "-DVESPERA_BUILD_BENCHMARKS=OFF",
                "-DVESPERA_INSTALL=OFF",
                f"-DPython_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_vespera"], check=True)
        built = next((build_dir / "python" / "vespera").glob("_vespera*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[CMakeExtension("vespera._vespera")], cmdclass={"build_ext": CMakeBuild})
