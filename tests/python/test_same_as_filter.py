"""A set converted through the module is byte for byte the set ruvo_filter
writes from the same mesh saved as .vtu files, one per step."""

import meshio
import numpy as np
import pytest

import ruvo
from conftest import MESHES, assert_same_files, run_filter, write_vtu_steps


def point_arrays(points, kinds, nsteps):
    out = {}
    if "scalar" in kinds:
        out["temperature"] = [points[:, 0] * (s + 1) + points[:, 2] for s in range(nsteps)]
    if "vector" in kinds:
        out["velocity"] = [np.column_stack([points[:, 1], -points[:, 0] * (s + 1), points[:, 2] * 0.5])
                           for s in range(nsteps)]
    if "float32" in kinds:
        out["density"] = [(points[:, 1] + s).astype(np.float32) for s in range(nsteps)]
    return out


def cell_arrays(ncells, kinds, nsteps):
    out = {}
    if "cell" in kinds:
        out["pressure"] = [np.sin(np.arange(ncells) * 0.37 + s) for s in range(nsteps)]
    if "cell_int" in kinds:
        out["material"] = [(np.arange(ncells) % 3).astype(np.int32) for _ in range(nsteps)]
    return out


# mesh, point/cell arrays, steps in the files, ruvo.convert's arguments and
# the parameter lines that say the same.
CASES = [
    ("hexahedra", ["scalar"], 1, dict(n_layer=1), ["n_layer=1", "start_step=0", "end_step=0"]),
    ("tetrahedra", ["scalar", "cell"], 1, dict(n_layer=1, layout=1, file_number=3),
     ["n_layer=1", "file_type=1", "file_number=3", "start_step=0", "end_step=0"]),
    ("mixed", ["vector", "cell"], 3, dict(n_layer=1, layout=2),
     ["n_layer=1", "file_type=2", "start_step=0", "end_step=2"]),
    ("mixed", ["scalar", "cell_int"], 2, dict(n_layer=2), ["n_layer=2", "start_step=0", "end_step=1"]),
    ("hexahedra", ["vector", "scalar"], 4, dict(n_layer=1, component=2, steps=(1, 3)),
     ["n_layer=1", "component=2", "start_step=1", "end_step=3"]),
    ("tetrahedra", ["float32", "cell"], 2, dict(element_average=20, steps=1),
     ["element_average=20", "start_step=1", "end_step=1"]),
    ("hexahedra", [], 1, dict(n_layer=1, out_prefix="bare"),
     ["n_layer=1", "out_prefix=bare", "start_step=0", "end_step=0"]),
]


@pytest.mark.parametrize("mesh_name,kinds,nsteps,kwargs,lines", CASES,
                         ids=[f"{c[0]}-{'+'.join(c[1]) or 'geometry'}-{c[2]}steps-{i}" for i, c in enumerate(CASES)])
def test_module_writes_the_filter_set(folders, mesh_name, kinds, nsteps, kwargs, lines):
    points, cells = MESHES[mesh_name]()
    ncells = sum(len(c) for _, c in cells)
    pa, ca = point_arrays(points, kinds, nsteps), cell_arrays(ncells, kinds, nsteps)
    write_vtu_steps(folders / "in", points, cells, pa, ca, nsteps)
    if not any(line.startswith("out_prefix=") for line in lines):
        lines = lines + ["out_prefix=mesh"]
    done = run_filter(folders, folders / "in", folders / "filter", lines)
    assert done.returncode == 0, done.stderr
    # Steps as one array with a leading step axis (point data) and as a
    # list of per-step arrays (cell data).
    mesh = {"points": points, "cells": cells,
            "point_data": {n: np.stack(a) for n, a in pa.items()},
            "cell_data": {n: list(a) for n, a in ca.items()}}
    summary = ruvo.convert(mesh, folders / "module", **kwargs)
    assert_same_files(folders / "filter", folders / "module")
    groups = len(cells)
    assert len(summary.index_files) == groups
    assert summary.elements == ncells
    assert summary.files == len(list((folders / "module").iterdir()))


def test_meshio_mesh_with_per_block_cell_data(folders):
    points, cells = MESHES["mixed"]()
    sizes = [len(c) for _, c in cells]
    per_block = [np.full(n, float(b + 1)) for b, n in enumerate(sizes)]
    mesh = meshio.Mesh(points, cells, point_data={"t": points[:, 2]}, cell_data={"zone": per_block})
    meshio.write(str(folders / "in" / "step_000000.vtu"), mesh)
    done = run_filter(folders, folders / "in", folders / "filter", ["n_layer=1", "out_prefix=mesh"])
    assert done.returncode == 0, done.stderr
    ruvo.convert(mesh, folders / "module", n_layer=1)
    assert_same_files(folders / "filter", folders / "module")


def test_point_and_cell_sets_convert_as_the_vtu_writer_writes_them(folders):
    points, cells = MESHES["mixed"]()
    sizes = [len(c) for _, c in cells]
    cell_sets = {"inner zone": [np.arange(n // 2) for n in sizes], "outer": [np.arange(n // 2, n) for n in sizes]}
    point_sets = {"bottom": np.flatnonzero(points[:, 2] == 0), "rest": np.flatnonzero(points[:, 2] > 0)}
    mesh = meshio.Mesh(points, cells, point_data={"t": points[:, 0]}, point_sets=point_sets, cell_sets=cell_sets)
    ruvo.convert(mesh, folders / "module", n_layer=1)
    assert set(mesh.cell_sets) == {"inner zone", "outer"} and set(mesh.point_sets) == {"bottom", "rest"}
    # The writer turns the sets of the mesh it writes into data.
    meshio.write(str(folders / "in" / "step_000000.vtu"), mesh)
    assert not mesh.cell_sets and len(mesh.cell_data) == 1
    done = run_filter(folders, folders / "in", folders / "filter", ["n_layer=1", "out_prefix=mesh"])
    assert done.returncode == 0, done.stderr
    assert_same_files(folders / "filter", folders / "module")


def test_two_dimensional_points_get_a_zero_third_coordinate(folders):
    points = np.array([[0, 0], [1, 0], [1, 1], [0, 1], [2, 0], [2, 1]], dtype=np.float64)
    cells = [("quad", np.array([[0, 1, 2, 3], [1, 4, 5, 2]]))]
    mesh = meshio.Mesh(points, cells, point_data={"u": points[:, 0]})
    meshio.write(str(folders / "in" / "step_000000.vtu"), mesh)
    done = run_filter(folders, folders / "in", folders / "filter", ["n_layer=0", "out_prefix=mesh"])
    assert done.returncode == 0, done.stderr
    ruvo.convert(mesh, folders / "module", n_layer=0)
    assert_same_files(folders / "filter", folders / "module")


def vtk_grid(points, cells, values):
    import vtk
    from vtk.util import numpy_support

    grid = vtk.vtkUnstructuredGrid()
    pts = vtk.vtkPoints()
    pts.SetData(numpy_support.numpy_to_vtk(points, deep=True))
    grid.SetPoints(pts)
    vtk_types = {"hexahedron": vtk.VTK_HEXAHEDRON, "tetra": vtk.VTK_TETRA}
    for name, block in cells:
        for c in block:
            grid.InsertNextCell(vtk_types[name], len(c), [int(i) for i in c])
    for name, v in values.items():
        a = numpy_support.numpy_to_vtk(v, deep=True)
        a.SetName(name)
        grid.GetPointData().AddArray(a)
    return grid


@pytest.mark.parametrize("mesh_name,nsteps", [("hexahedra", 1), ("tetrahedra", 3)])
def test_vtk_data_sets_convert_as_their_vtu_files(folders, mesh_name, nsteps):
    import vtk

    points, cells = MESHES[mesh_name]()
    grids = [vtk_grid(points.astype(np.float32), cells, {"t": points[:, 0] + s}) for s in range(nsteps)]
    for s, g in enumerate(grids):
        writer = vtk.vtkXMLUnstructuredGridWriter()
        writer.SetFileName(str(folders / "in" / f"step_{s:06d}.vtu"))
        writer.SetInputData(g)
        assert writer.Write() == 1
    done = run_filter(folders, folders / "in", folders / "filter",
                      ["n_layer=1", "out_prefix=mesh", "start_step=0", f"end_step={nsteps - 1}"])
    assert done.returncode == 0, done.stderr
    ruvo.convert(grids if nsteps > 1 else grids[0], folders / "module", n_layer=1)
    assert_same_files(folders / "filter", folders / "module")
    # The caller's data sets are left as they were.
    assert grids[0].GetNumberOfCells() == sum(len(c) for _, c in cells)
    assert grids[0].GetCells().GetNumberOfConnectivityIds() == sum(c.size for _, c in cells)
