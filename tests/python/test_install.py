"""cmake --install puts a package that works outside the build tree."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD_DIR = os.environ.get("RUVO_BUILD_DIR")


@pytest.mark.skipif(BUILD_DIR is None, reason="run by ctest, which names the build folder")
def test_installed_package_converts(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)], check=True, capture_output=True)
    packages = list(prefix.glob("lib/python3*/dist-packages/ruvo"))
    assert len(packages) == 1
    assert sorted(p.name for p in packages[0].glob("*.py")) == ["__init__.py", "__main__.py", "_mesh.py"]
    script = (
        "import numpy as np, ruvo\n"
        "p = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float)\n"
        "s = ruvo.convert({'points': p, 'cells': [('tetra', np.array([[0, 1, 2, 3]]))]}, '.')\n"
        "print(ruvo.__file__, ruvo.read(s.index_files[0]).elements)\n"
    )
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(packages[0].parent)
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    where, elements = done.stdout.split()
    assert Path(where).is_relative_to(prefix) and elements == "1"
