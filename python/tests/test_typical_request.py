"""examples/typical_request.py prints what examples/typical-request.sh prints."""

import os
import pathlib
import subprocess
import sys

import pytest

import quorlane

ROOT = pathlib.Path(__file__).resolve().parents[2]
HOST = os.environ.get("QUORLANE_HOST") or str(ROOT / "build" / "bin" / "quorlane")


@pytest.mark.skipif(not os.access(HOST, os.X_OK), reason=f"no host at {HOST} (QUORLANE_HOST names it)")
@pytest.mark.parametrize("zone", ["UTC", "Asia/Tokyo", "America/New_York"])
def test_the_python_request_prints_the_rows_that_the_shell_request_prints(zone, tmp_path):
    module_folder = str(pathlib.Path(quorlane.__file__).parent)
    environment = dict(os.environ, TZ=zone, QUORLANE=HOST, SHOW_ROWS="40", PYTHONDONTWRITEBYTECODE="1")
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [module_folder, os.environ.get("PYTHONPATH")]))
    shell = subprocess.run(["bash", str(ROOT / "examples" / "typical-request.sh")], env=environment,
                           capture_output=True, text=True, check=True)
    python = subprocess.run([sys.executable, str(ROOT / "examples" / "typical_request.py")], env=environment,
                            capture_output=True, text=True, check=True)
    assert "sorted by customer" in shell.stdout and "312 rows" in shell.stdout
    assert python.stdout == shell.stdout
    assert python.stderr == ""
