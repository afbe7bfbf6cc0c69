"""Sets read back through ruvo.read hold the mesh that was converted: every
element's corners and every node's values, in any layout, and the meshes
meshio reads from Gmsh, Abaqus and Medit files come back point by point."""

import subprocess

import meshio
import numpy as np
import pytest

import ruvo
from conftest import INSPECT_BIN, MESHES


def corner_sets(index_files, step=None):
    """Every element of the sets as the sorted tuple of its corner
    coordinates, and every node's values by its coordinates."""
    elements, values = [], {}
    for path in index_files:
        ix = ruvo.read(path)
        for sub in ix.read_step(step):
            for e in sub.connectivity:
                elements.append(tuple(sorted(map(tuple, sub.coords[e]))))
            for xyz, v in zip(map(tuple, sub.coords), sub.values):
                values[xyz] = v
    return sorted(elements), values


def input_corner_sets(points, cells):
    p = points.astype(np.float32)
    return sorted(tuple(sorted(map(tuple, p[c]))) for _, block in cells for c in block)


@pytest.mark.parametrize("layout,file_number", [(0, 0), (1, 1), (1, 3), (2, 0)])
@pytest.mark.parametrize("mesh_name", ["hexahedra", "mixed"])
def test_every_layout_reads_back_the_mesh_and_its_values(tmp_path, mesh_name, layout, file_number):
    points, cells = MESHES[mesh_name]()
    steps = np.stack([points[:, 0] * 10 + s for s in range(3)])
    mesh = {"points": points, "cells": cells, "point_data": {"t": steps}}
    summary = ruvo.convert(mesh, tmp_path, n_layer=1, layout=layout, file_number=file_number)
    elements, _ = corner_sets(summary.index_files)
    assert elements == input_corner_sets(points, cells)
    for s in (0, 2):
        _, values = corner_sets(summary.index_files, step=s)
        expected = {tuple(p): np.float32(v) for p, v in zip(points.astype(np.float32), steps[s])}
        assert {k: v[0] for k, v in values.items()} == expected


def test_index_counts_box_and_ranges(tmp_path):
    points, cells = MESHES["hexahedra"]()
    t = np.stack([points[:, 2] * (s + 1) for s in range(2)])
    summary = ruvo.convert({"points": points, "cells": cells, "point_data": {"t": t}}, tmp_path, n_layer=1)
    ix = ruvo.read(summary.index_files[0])
    assert (ix.nodes, ix.elements, ix.subvolumes) == (len(points), len(cells[0][1]), 8)
    assert (ix.element_type_name, ix.nodes_per_element, ix.layout, ix.kinds) == ("hexahedron", 8, 0, 1)
    assert list(ix.steps) == [0, 1]
    np.testing.assert_array_equal(ix.box[0], points.min(axis=0).astype(np.float32))
    np.testing.assert_array_equal(ix.box[1], points.max(axis=0).astype(np.float32))
    np.testing.assert_array_equal(ix.ranges[:, 0, 0], [0, 0])
    np.testing.assert_array_equal(ix.ranges[:, 0, 1], [4, 8])
    assert ix.subvolume_nodes.sum() >= ix.nodes and ix.subvolume_elements.sum() == ix.elements
    assert ix.subvolume_boxes.shape == (8, 6)
    assert ix.check() == []
    sub = ix.subvolume(3, step=1)
    assert sub.coords.dtype == np.float32 and sub.connectivity.shape[1] == 8 and sub.values.shape[1] == 1
    with pytest.raises(ValueError, match="step 2 is not converted"):
        ix.read_step(2)
    with pytest.raises(IndexError):
        ix.subvolume(8)


def test_summary_is_the_inspector_summary(tmp_path):
    points, cells = MESHES["tetrahedra"]()
    summary = ruvo.convert({"points": points, "cells": cells, "point_data": {"t": points[:, 1]}}, tmp_path)
    shown = subprocess.run([INSPECT_BIN, summary.index_files[0]], capture_output=True, text=True, check=True)
    assert ruvo.read(summary.index_files[0]).summary() == shown.stdout


def test_check_finds_a_shortened_file(tmp_path):
    points, cells = MESHES["hexahedra"]()
    summary = ruvo.convert({"points": points, "cells": cells, "point_data": {"t": points[:, 1]}}, tmp_path,
                           n_layer=1)
    coord = sorted(tmp_path.glob("*_coord.dat"))[0]
    coord.write_bytes(coord.read_bytes()[:-4])
    ix = ruvo.read(summary.index_files[0])
    assert any(coord.name in f for f, _ in ix.check())
    with pytest.raises(ValueError, match="short file"):
        ix.read_step()


def gmsh_mesh(points, cells):
    return meshio.Mesh(points, cells, point_data={"heat": points[:, 0] + 2 * points[:, 1]},
                       cell_data={"gmsh:physical": [np.ones(len(c), dtype=np.int32) for _, c in cells],
                                  "gmsh:geometrical": [np.ones(len(c), dtype=np.int32) for _, c in cells]})


# Format, file name, the mesh written; each read back by meshio.
FORMATS = [
    ("gmsh22", "mesh.msh", "mixed", gmsh_mesh),
    ("gmsh", "mesh.msh", "tetrahedra", gmsh_mesh),
    ("abaqus", "mesh.inp", "tetrahedra", lambda p, c: meshio.Mesh(p, c)),
    ("abaqus", "mesh.inp", "mixed", lambda p, c: meshio.Mesh(p, c)),
    ("medit", "mesh.mesh", "hexahedra", lambda p, c: meshio.Mesh(p, c)),
    ("medit", "mesh.mesh", "tetrahedra", lambda p, c: meshio.Mesh(p, c)),
]


@pytest.mark.parametrize("fmt,name,mesh_name,make", FORMATS, ids=[f"{f[0]}-{f[2]}" for f in FORMATS])
def test_meshes_meshio_reads_come_back_point_by_point(tmp_path, fmt, name, mesh_name, make):
    points, cells = MESHES[mesh_name]()
    path = tmp_path / name
    meshio.write(str(path), make(points, cells), file_format=fmt)
    mesh = meshio.read(str(path))
    out = tmp_path / "out"
    out.mkdir()
    summary = ruvo.convert(mesh, out, n_layer=1)
    assert len(summary.index_files) == len(mesh.cells)
    elements, values = corner_sets(summary.index_files)
    assert elements == input_corner_sets(mesh.points, [(b.type, b.data) for b in mesh.cells])
    p32 = mesh.points.astype(np.float32)
    assert set(values) == {tuple(p) for p in p32}
    if "heat" in mesh.point_data:
        heat = dict(zip(map(tuple, p32), mesh.point_data["heat"].astype(np.float32)))
        assert all(v[0] == heat[k] for k, v in values.items())
