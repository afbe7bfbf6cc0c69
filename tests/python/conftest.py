"""Meshes and helpers of the Python tests: small meshes of each cell kind,
the run of build/ruvo_filter on a mesh saved as .vtu files, and the
comparison of two output folders."""

import os
import subprocess
from pathlib import Path

import meshio
import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
FILTER_BIN = os.environ.get("RUVO_FILTER_BIN", str(ROOT / "build" / "ruvo_filter"))
INSPECT_BIN = os.environ.get("RUVO_INSPECT_BIN", str(ROOT / "build" / "ruvo_inspect"))


def grid_points(n, dtype=np.float64):
    """The (n+1)^3 corners of an n x n x n block of unit cubes, x fastest,
    slightly sheared so that no two coordinates of a sub-volume tie."""
    r = np.arange(n + 1, dtype=np.float64)
    z, y, x = np.meshgrid(r, r, r, indexing="ij")
    p = np.column_stack([x.ravel(), y.ravel(), z.ravel()])
    p[:, 0] += 0.01 * p[:, 2]
    return p.astype(dtype)


def grid_hexahedra(n):
    def at(i, j, k):
        return i + (n + 1) * (j + (n + 1) * k)

    cells = []
    for k in range(n):
        for j in range(n):
            for i in range(n):
                cells.append([at(i, j, k), at(i + 1, j, k), at(i + 1, j + 1, k), at(i, j + 1, k),
                              at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)])
    return np.array(cells, dtype=np.int64)


def hex_to_tetra(hexes):
    """Six tetrahedra per hexahedron (around the diagonal 0-6)."""
    pattern = [[0, 1, 2, 6], [0, 2, 3, 6], [0, 3, 7, 6], [0, 7, 4, 6], [0, 4, 5, 6], [0, 5, 1, 6]]
    return np.array([[h[i] for i in t] for h in hexes for t in pattern], dtype=np.int64)


def hex_to_wedges(hexes):
    """Two wedges per hexahedron, in meshio's (Gmsh's) corner order."""
    out = []
    for h in hexes:
        out.append([h[0], h[1], h[3], h[4], h[5], h[7]])
        out.append([h[1], h[2], h[3], h[5], h[6], h[7]])
    return np.array(out, dtype=np.int64)


def hex_mesh(n=4, dtype=np.float64):
    return grid_points(n, dtype), [("hexahedron", grid_hexahedra(n))]


def tetra_mesh(n=3):
    return grid_points(n), [("tetra", hex_to_tetra(grid_hexahedra(n)))]


def mixed_mesh(n=4):
    """Hexahedra, wedges and tetrahedra in layers of one block."""
    hexes = grid_hexahedra(n)
    layer = n * n
    return grid_points(n), [
        ("hexahedron", hexes[: 2 * layer]),
        ("wedge", hex_to_wedges(hexes[2 * layer: 3 * layer])),
        ("tetra", hex_to_tetra(hexes[3 * layer:])),
    ]


MESHES = {"hexahedra": hex_mesh, "tetrahedra": tetra_mesh, "mixed": mixed_mesh}


def write_vtu_steps(folder, points, cells, point_steps, cell_steps, nsteps):
    """The mesh as step_000000.vtu ... one file per step, written by meshio;
    point_steps/cell_steps map a name to a list of per-step arrays (cell
    arrays over all cells in block order)."""
    sizes = [len(c) for _, c in cells]
    bounds = np.cumsum([0] + sizes)
    for s in range(nsteps):
        cell_data = {name: [a[s][bounds[b]: bounds[b + 1]] for b in range(len(cells))]
                     for name, a in cell_steps.items()}
        m = meshio.Mesh(points, cells, point_data={n: a[s] for n, a in point_steps.items()}, cell_data=cell_data)
        meshio.write(str(Path(folder) / f"step_{s:06d}.vtu"), m)


def run_filter(tmp, in_dir, out_dir, settings, prefix="step_", suffix="vtu"):
    """Converts the per-step files in_dir/<prefix>NNNNNN.<suffix> with
    ruvo_filter; the settings are parameter lines. Returns the process."""
    os.makedirs(out_dir, exist_ok=True)
    param = Path(tmp) / "run.param"
    lines = [f"vtk_in_prefix={prefix}", f"vtk_in_suffix={suffix}", f"in_dir={in_dir}", f"out_dir={out_dir}"]
    param.write_text("\n".join(lines + list(settings)) + "\n")
    env = dict(os.environ, FILTER_LOGFILE=str(Path(tmp) / "filter.log"), FILTER_ERRFILE=str(Path(tmp) / "filter.err"))
    return subprocess.run([FILTER_BIN, str(param)], env=env, capture_output=True, text=True, timeout=300)


def folder_bytes(folder):
    return {p.name: p.read_bytes() for p in Path(folder).iterdir() if p.is_file()}


def assert_same_files(expected_dir, actual_dir):
    expected, actual = folder_bytes(expected_dir), folder_bytes(actual_dir)
    assert sorted(actual) == sorted(expected)
    differing = [name for name in expected if expected[name] != actual[name]]
    assert not differing, f"files differ: {differing[:5]}"
    assert expected, "nothing was written"


@pytest.fixture
def folders(tmp_path):
    """in/ for the .vtu files, filter/ for ruvo_filter's set, module/ for the module's."""
    for name in ("in", "filter", "module"):
        (tmp_path / name).mkdir()
    return tmp_path
