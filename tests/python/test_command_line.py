"""python3 -m ruvo convert / info, the progress line on a terminal, and the
conversion's release of the GIL."""

import os
import pty
import subprocess
import sys
import threading
import time

import meshio
import numpy as np
import pytest

import ruvo
from conftest import INSPECT_BIN, MESHES, assert_same_files, grid_hexahedra, grid_points


def run_module(*args, cwd, **kwargs):
    return subprocess.run([sys.executable, "-m", "ruvo", *map(str, args)], cwd=cwd, capture_output=True,
                          text=True, timeout=300, **kwargs)


@pytest.fixture
def msh_file(tmp_path):
    points, cells = MESHES["mixed"]()
    path = tmp_path / "block.msh"
    mesh = meshio.Mesh(points, cells, point_data={"heat": points[:, 2]})
    meshio.write(str(path), mesh, file_format="gmsh22")
    return path


def test_convert_writes_the_set_of_ruvo_convert(tmp_path, msh_file):
    (tmp_path / "cli").mkdir()
    (tmp_path / "module").mkdir()
    done = run_module("convert", msh_file, "cli", "--n-layer", "1", "--layout", "2", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "160 elements, 175 nodes" in done.stdout
    assert "cli/07-mesh.svi" in done.stdout and "sub-volumes" in done.stdout
    ruvo.convert(meshio.read(str(msh_file)), tmp_path / "module", n_layer=1, layout=2)
    assert_same_files(tmp_path / "module", tmp_path / "cli")


def test_info_prints_the_inspector_summary(tmp_path, msh_file):
    (tmp_path / "out").mkdir()
    assert run_module("convert", msh_file, "out", cwd=tmp_path).returncode == 0
    done = run_module("info", "out/06-mesh.svi", cwd=tmp_path)
    shown = subprocess.run([INSPECT_BIN, "out/06-mesh.svi"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout == shown.stdout


@pytest.mark.parametrize("args,status,message", [
    (["convert", "missing.msh", "."], 2, "can not read missing.msh"),
    (["convert", "block.msh", "nowhere"], 1, "can not write to out_dir nowhere"),
    (["convert", "block.msh", ".", "--layout", "4"], 2, "invalid choice"),
    (["info", "missing.svi"], 2, "missing.svi"),
    ([], 2, "usage"),
])
def test_failures_end_with_a_message_and_a_status(tmp_path, msh_file, args, status, message):
    done = run_module(*args, cwd=tmp_path)
    assert done.returncode == status
    assert message in done.stderr
    assert "Traceback" not in done.stderr


def run_with_stderr_on_a_terminal(args, cwd):
    main, side = pty.openpty()
    try:
        proc = subprocess.Popen([sys.executable, "-m", "ruvo", *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                                stderr=side, stdin=subprocess.DEVNULL)
        os.close(side)
        shown = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        proc.wait(timeout=300)
        return proc.returncode, shown.decode(errors="replace")
    finally:
        os.close(main)


def test_progress_is_shown_on_a_terminal_only(tmp_path, msh_file):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    status, shown = run_with_stderr_on_a_terminal(["convert", msh_file, "a", "--n-layer", "1"], tmp_path)
    assert status == 0
    assert "sub-volumes written" in shown and "\r" in shown
    piped = run_module("convert", msh_file, "b", "--n-layer", "1", cwd=tmp_path)
    assert piped.returncode == 0 and piped.stderr == ""


def test_other_threads_run_while_converting(tmp_path):
    n = 40
    points, hexes = grid_points(n), grid_hexahedra(n)
    mesh = {"points": points, "cells": [("hexahedron", hexes)],
            "point_data": {"t": np.stack([points[:, 0] + s for s in range(4)])}}
    result = {}

    def work():
        began = time.perf_counter()
        result["summary"] = ruvo.convert(mesh, tmp_path, n_layer=3)
        result["seconds"] = time.perf_counter() - began

    worker = threading.Thread(target=work)
    worker.start()
    # The longest wait of this thread for the GIL: with the GIL held through
    # the native conversion it would be most of the conversion.
    last, longest = time.perf_counter(), 0.0
    while worker.is_alive():
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
    worker.join()
    assert result["summary"].elements == n ** 3
    assert longest < result["seconds"] / 4, (longest, result["seconds"])


def test_conversions_from_several_threads_take_turns(tmp_path):
    points, cells = MESHES["tetrahedra"]()
    mesh = {"points": points, "cells": cells, "point_data": {"t": points[:, 0]}}
    errors = []

    def work(i):
        folder = tmp_path / str(i)
        folder.mkdir()
        try:
            ruvo.convert(mesh, folder, n_layer=1)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for i in range(1, 4):
        assert_same_files(tmp_path / "0", tmp_path / str(i))
