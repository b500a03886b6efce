"""Puts the built module on the path.

QUORLANE_PYTHON_PATH names the folder that holds it (CTest sets it to the
build's python/package). Without it the release build of ./dev is tried,
and then whatever `import quorlane` finds, such as an installed copy.
"""

import os
import pathlib
import sys

_ROOT = pathlib.Path(__file__).resolve().parents[2]

_folder = os.environ.get("QUORLANE_PYTHON_PATH") or str(_ROOT / "build" / "python" / "package")
if os.path.isdir(_folder):
    sys.path.insert(0, _folder)
