"""Unusable meshes and arguments end in ValueError or ruvo.ConversionError
with a clear text; the interpreter goes on."""

import subprocess
import sys

import numpy as np
import pytest

import ruvo
from conftest import MESHES


def tetra(**changes):
    points, cells = MESHES["tetrahedra"](2)
    mesh = {"points": points, "cells": cells, "point_data": {"t": points[:, 0]}, "cell_data": {}}
    mesh.update(changes)
    return mesh


def nan_points():
    p = tetra()["points"].copy()
    p[5, 1] = np.nan
    return p


VALUE_ERRORS = [
    ("points of 4 columns", lambda: tetra(points=np.zeros((27, 4))), {}, r"points must have shape \(n, 3\)"),
    ("points as a vector", lambda: tetra(points=np.zeros(81)), {}, "points must have shape"),
    ("NaN in points", lambda: tetra(points=nan_points()), {}, "NaN or infinite coordinates .point 5"),
    ("unknown cell type", lambda: tetra(cells=[("hexagon", np.zeros((1, 6), int))]), {}, "unknown cell type 'hexagon'"),
    ("corners of the wrong count", lambda: tetra(cells=[("tetra", np.zeros((3, 5), int))]), {},
     r"tetra cells must have shape \(cells, 4\), not \(3, 5\)"),
    ("float point numbers", lambda: tetra(cells=[("tetra", np.zeros((3, 4)))]), {}, "point numbers must be integers"),
    ("a point that is not there", lambda: tetra(cells=[("tetra", np.array([[0, 1, 2, 27]]))]), {},
     "uses point 27, the mesh has 27 points"),
    ("a negative point", lambda: tetra(cells=[("tetra", np.array([[0, 1, -1, 2]]))]), {}, "uses point -1"),
    ("no cells", lambda: tetra(cells=[]), {}, "the mesh has no cells"),
    ("point data of the wrong length", lambda: tetra(point_data={"t": np.zeros(26)}), {},
     r"point data 't' has shape \(26,\)"),
    ("cell data of the wrong length", lambda: tetra(cell_data={"p": np.zeros(7)}), {}, "cell data 'p' has shape"),
    ("text point data", lambda: tetra(point_data={"t": np.array(["a"] * 27)}), {}, "only integer and floating"),
    ("step counts that differ", lambda: tetra(point_data={"a": np.zeros((2, 27)), "b": np.zeros((3, 27))}), {},
     "different step counts"),
    ("no mesh at all", lambda: {"points": None}, {}, "must have points and cells"),
    ("a layout that is none", tetra, {"layout": 3}, "layout must be 0, 1 or 2"),
    ("a negative depth", tetra, {"n_layer": -1}, "n_layer must be 0 or more"),
    ("a depth that is no number", tetra, {"n_layer": "2"}, "n_layer must be an integer"),
    ("a prefix with a blank", tetra, {"out_prefix": "my mesh"}, "out_prefix must be a file name"),
    ("steps with a gap", tetra, {"steps": [0, 2]}, "steps must be consecutive"),
]


@pytest.mark.parametrize("make,kwargs,message", [c[1:] for c in VALUE_ERRORS], ids=[c[0] for c in VALUE_ERRORS])
def test_unusable_arguments_raise_value_error(tmp_path, make, kwargs, message):
    with pytest.raises(ValueError, match=message):
        ruvo.convert(make(), tmp_path, **kwargs)
    assert list(tmp_path.iterdir()) == []


def test_native_part_checks_shapes_itself(tmp_path):
    # The package's checks passed by: the native part refuses as well.
    from ruvo import _ruvo

    points = np.zeros((4, 3))
    with pytest.raises(ValueError, match="uses point 9"):
        _ruvo._convert(points, [(10, np.array([[0, 1, 2, 9]], dtype=np.int64))], [], [], 1, [], str(tmp_path),
                       "mesh", False)
    with pytest.raises(ValueError, match="point array t has 3 values, the mesh has 4 points"):
        _ruvo._convert(points, [(10, np.array([[0, 1, 2, 3]], dtype=np.int64))],
                       [("t", [np.zeros(3)])], [], 1, [], str(tmp_path), "mesh", False)
    with pytest.raises(ValueError, match="C-contiguous"):
        _ruvo._convert(np.zeros((3, 4))[:, :3], [], [], [], 1, [], str(tmp_path), "mesh", False)


def file_in_the_way(tmp_path):
    (tmp_path / "plain").write_text("x")
    return tmp_path / "plain" / "out"


CONVERSION_ERRORS = [
    ("a folder that does not exist", lambda t: t / "missing", {}, "can not write to out_dir .*No such file"),
    ("a file in the path", file_in_the_way, {}, "can not write to out_dir .*Not a directory"),
    ("a step that is not there", lambda t: t, {"steps": 4}, "step 4 is not in mesh .1 steps"),
    ("a component that is not there", lambda t: t, {"component": 3}, "component 3 is out of range"),
]


@pytest.mark.parametrize("folder,kwargs,message", [c[1:] for c in CONVERSION_ERRORS],
                         ids=[c[0] for c in CONVERSION_ERRORS])
def test_failed_conversions_raise_conversion_error(tmp_path, folder, kwargs, message):
    with pytest.raises(ruvo.ConversionError, match=message) as caught:
        ruvo.convert(tetra(), folder(tmp_path), **kwargs)
    assert caught.value.errors and all(e == e.strip() for e in caught.value.errors)
    assert not list(tmp_path.glob("*.svi"))


def test_cells_the_renderer_can_not_take_are_refused(tmp_path):
    points = np.random.default_rng(1).random((10, 3))
    with pytest.raises(ruvo.ConversionError, match="can not convert VTK cell type 24") as caught:
        ruvo.convert({"points": points, "cells": [("tetra10", np.arange(10).reshape(1, 10))]}, tmp_path)
    assert any("vtk_cells=linear" in e for e in caught.value.errors)


def test_a_failure_leaves_the_module_usable(tmp_path):
    with pytest.raises(ruvo.ConversionError):
        ruvo.convert(tetra(), tmp_path / "missing")
    summary = ruvo.convert(tetra(), tmp_path, n_layer=1)
    assert summary.index_files == [f"{tmp_path}/04-mesh.svi"]


def test_no_log_files_are_left_in_the_working_folder(tmp_path):
    script = "import numpy as np, ruvo, sys\n" \
             "sys.path.insert(0, %r)\n" \
             "from test_errors import tetra\n" \
             "ruvo.convert(tetra(), 'out', n_layer=1)\n" % str(__import__('pathlib').Path(__file__).parent)
    (tmp_path / "out").mkdir()
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out"]


@pytest.mark.parametrize("path,message", [("missing.svi", "missing.svi"), ("conftest.py", "")])
def test_read_refuses_what_is_no_index_file(tmp_path, path, message):
    target = tmp_path / path
    if path == "conftest.py":
        target.write_bytes(b"not an index file")
    with pytest.raises(ValueError, match=message):
        ruvo.read(target)
