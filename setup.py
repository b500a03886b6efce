"""Builds the Python module with CMake, for pip and setuptools.

    pip install --no-build-isolation .    # from the checkout, offline
    pip wheel --no-build-isolation .      # a wheel, into the current folder

CMake builds the library and the module (target quorlane_python) for the
interpreter that runs this, in build-wheel/. The wheel gets the module, its
stub file quorlane.pyi, and quorlane.libs/ with the copy of the library
that the module loads from beside itself and, in quorlane.libs/quorlane/,
the library's loadable modules (ICU, the image codecs, X11, GIO, libcrypto
wrappers), which it opens from beside its own file.
"""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = ROOT / "build-wheel"


def project_version():
    """The version that CMakeLists.txt gives the project."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(\s*Quorlane\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        # One build folder per interpreter: each has its own headers and
        # CMake caches the one it was configured for.
        interpreter = hashlib.sha256(sys.executable.encode()).hexdigest()[:12]
        build = BUILD / f"cmake-{interpreter}"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQUORLANE_BUILD_TESTS=OFF",
            "-DQUORLANE_BUILD_BENCHMARKS=OFF",
            "-DQUORLANE_BUILD_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:
            import pybind11  # the PyPI package, where there is one

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake finds Debian's pybind11-dev by itself
        subprocess.run(configure, check=True)
        jobs = str(len(os.sched_getaffinity(0)))
        subprocess.run(["cmake", "--build", str(build), "--target", "quorlane_python", "--parallel", jobs], check=True)

        package = build / "python" / "package"
        module = package / ("quorlane" + sysconfig.get_config_var("EXT_SUFFIX"))
        destination = pathlib.Path(self.get_ext_fullpath(extension.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(module, destination)
        shutil.copy2(package / "quorlane.pyi", destination.parent / "quorlane.pyi")
        libraries = destination.parent / "quorlane.libs"
        shutil.rmtree(libraries, ignore_errors=True)
        shutil.copytree(package / "quorlane.libs", libraries)


BUILD.mkdir(exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("quorlane")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders, away from CMake's build/ of ./dev.
    options={"build": {"build_base": str(BUILD / "setuptools")}, "egg_info": {"egg_base": str(BUILD)}},
    zip_safe=False,
)
