"""What users pass as a mesh, brought into the form the native part takes:
float points (n x 3), blocks of (VTK cell type, int64 connectivity) and, per
array name, one array per step. The arrays are those a .vtu file written by
meshio holds: the same element types, cells in block order with meshio's
wedge order turned into VTK's, 2D points given a zero third coordinate, and
array components flattened."""

from collections import namedtuple

import numpy as np

# meshio's cell type names: VTK cell type and corner count. The converter
# takes the linear ones; the others are reported by the conversion.
CELL_TYPES = {
    "vertex": (1, 1),
    "line": (3, 2),
    "triangle": (5, 3),
    "quad": (9, 4),
    "tetra": (10, 4),
    "hexahedron": (12, 8),
    "wedge": (13, 6),
    "pyramid": (14, 5),
    "line3": (21, 3),
    "triangle6": (22, 6),
    "quad8": (23, 8),
    "tetra10": (24, 10),
    "hexahedron20": (25, 20),
    "wedge15": (26, 15),
    "pyramid13": (27, 13),
    "quad9": (28, 9),
    "hexahedron27": (29, 27),
}

# meshio lists a wedge's corners as Gmsh does; VTK's wedge has its first
# triangle the other way round (meshio's .vtu writer reorders the same way).
CORNER_ORDER = {"wedge": [0, 2, 1, 3, 5, 4]}

MeshSteps = namedtuple("MeshSteps", "points blocks point_arrays cell_arrays count")


def _native(a):
    a = np.asarray(a)
    if a.dtype.byteorder not in ("=", "|"):
        a = a.astype(a.dtype.newbyteorder("="))
    return np.ascontiguousarray(a)


def _numeric(a, what):
    if a.dtype.kind not in "iuf":
        raise ValueError(f"{what} has dtype {a.dtype}, only integer and floating point arrays are converted")
    return a


def _points(points):
    p = np.asarray(points)
    if p.ndim != 2 or p.shape[1] not in (2, 3):
        raise ValueError(f"points must have shape (n, 3) or (n, 2), not {p.shape}")
    _numeric(p, "points")
    if p.dtype.kind != "f" or p.dtype.itemsize not in (4, 8):
        p = p.astype(np.float64)
    bad = ~np.isfinite(p).all(axis=1)
    if bad.any():
        raise ValueError(f"points hold NaN or infinite coordinates (point {int(np.argmax(bad))} is the first)")
    if p.shape[1] == 2:
        p = np.column_stack([p, np.zeros_like(p[:, 0])])
    if len(p) == 0:
        raise ValueError("the mesh has no points")
    return _native(p)


def _cell_blocks(cells):
    if isinstance(cells, dict):
        items = list(cells.items())
    else:
        items = []
        for block in cells:
            if hasattr(block, "type") and hasattr(block, "data"):
                items.append((block.type, block.data))
            else:
                try:
                    name, data = block
                except (TypeError, ValueError):
                    raise ValueError(f"a cell block must be a (type name, array) pair, not {block!r}") from None
                items.append((name, data))
    blocks, sizes = [], []
    for name, data in items:
        if name not in CELL_TYPES:
            raise ValueError(f"unknown cell type {name!r} (known: {', '.join(CELL_TYPES)})")
        vtk_type, corners = CELL_TYPES[name]
        c = np.asarray(data)
        if c.ndim != 2 or c.shape[1] != corners:
            raise ValueError(f"the {name} cells must have shape (cells, {corners}), not {c.shape}")
        if c.dtype.kind not in "iu":
            raise ValueError(f"the {name} cells have dtype {c.dtype}, point numbers must be integers")
        if name in CORNER_ORDER:
            c = c[:, CORNER_ORDER[name]]
        blocks.append((vtk_type, _native(c.astype(np.int64, copy=False))))
        sizes.append(len(c))
    if not blocks:
        raise ValueError("the mesh has no cells")
    return blocks, sizes


def _flat(a, count, what):
    """One step's array of count tuples, components flattened."""
    a = _numeric(np.asarray(a), what)
    if a.ndim == 0 or a.shape[0] != count:
        raise ValueError(f"{what} has shape {a.shape}, its first axis must be {count}")
    if a.ndim > 2:
        a = a.reshape(count, -1)
    return _native(a)


def _point_steps(name, value, npoints):
    what = f"point data {name!r}"
    if isinstance(value, (list, tuple)):
        return [_flat(v, npoints, f"{what} step {i}") for i, v in enumerate(value)], True
    a = np.asarray(value)
    if a.ndim >= 1 and a.shape[0] == npoints:
        return [_flat(a, npoints, what)], False
    if a.ndim >= 2 and a.shape[1] == npoints:
        return [_flat(a[i], npoints, f"{what} step {i}") for i in range(a.shape[0])], True
    raise ValueError(f"{what} has shape {a.shape}, which fits neither {npoints} points nor (steps, {npoints}, ...)")


def _per_block(value, sizes):
    """meshio's form of one step's cell data: one array per block."""
    if not isinstance(value, (list, tuple)) or len(value) != len(sizes):
        return False
    for v, n in zip(value, sizes):
        a = np.asarray(v)
        if a.ndim == 0 or a.shape[0] != n:
            return False
    return True


def _concat_blocks(value, sizes, what):
    parts = [_numeric(np.asarray(v), what) for v in value]
    tails = {p.shape[1:] for p in parts}
    if len(tails) > 1:
        raise ValueError(f"{what} has blocks of different widths {sorted(tails)}")
    return _flat(np.concatenate(parts), sum(sizes), what)


def _cell_steps(name, value, sizes):
    what = f"cell data {name!r}"
    ncells = sum(sizes)
    if _per_block(value, sizes):
        return [_concat_blocks(value, sizes, what)], False
    if isinstance(value, (list, tuple)):
        steps = []
        for i, v in enumerate(value):
            if _per_block(v, sizes):
                steps.append(_concat_blocks(v, sizes, f"{what} step {i}"))
            else:
                steps.append(_flat(v, ncells, f"{what} step {i}"))
        return steps, True
    a = np.asarray(value)
    if a.ndim >= 1 and a.shape[0] == ncells:
        return [_flat(a, ncells, what)], False
    if a.ndim >= 2 and a.shape[1] == ncells:
        return [_flat(a[i], ncells, f"{what} step {i}") for i in range(a.shape[0])], True
    raise ValueError(f"{what} has shape {a.shape}, which fits neither the blocks {sizes} "
                     f"nor {ncells} cells with or without a leading step axis")


def _attribute(mesh, name):
    value = getattr(mesh, name, None)
    if value is None and isinstance(mesh, dict):
        value = mesh.get(name)
    return value


def _sets_as_data(mesh):
    """A meshio mesh with point or cell sets as meshio's .vtu writer writes
    it: the sets turned into integer data arrays, named as the writer names
    them. Done on a copy, where the writer changes the mesh it is given."""
    if not (getattr(mesh, "point_sets", None) or getattr(mesh, "cell_sets", None)):
        return mesh
    import warnings

    import meshio
    from meshio._common import join_strings, replace_space

    copy = meshio.Mesh(mesh.points, mesh.cells, point_data=dict(mesh.point_data), cell_data=dict(mesh.cell_data),
                       point_sets=dict(mesh.point_sets), cell_sets=dict(mesh.cell_sets))
    with warnings.catch_warnings():
        # Points or cells in no set: the writer warns and gives them -1.
        warnings.simplefilter("ignore")
        if copy.point_sets:
            key, _ = join_strings(list(copy.point_sets.keys()))
            key, _ = replace_space(key)
            copy.point_sets_to_data(key)
        if copy.cell_sets:
            key, _ = join_strings(list(copy.cell_sets.keys()))
            key, _ = replace_space(key)
            copy.cell_sets_to_data(key)
    return copy


def mesh_steps(mesh):
    """The mesh's points, blocks and arrays of every step (MeshSteps)."""
    mesh = _sets_as_data(mesh)
    points = _attribute(mesh, "points")
    cells = _attribute(mesh, "cells")
    if points is None or cells is None:
        raise ValueError("the mesh must have points and cells (a meshio.Mesh, an object or dict with "
                         "points, cells, point_data and cell_data, or a VTK data set)")
    points = _points(points)
    blocks, sizes = _cell_blocks(cells)
    stepped = {}
    point_arrays, cell_arrays = [], []
    for name, value in dict(_attribute(mesh, "point_data") or {}).items():
        steps, has_axis = _point_steps(name, value, len(points))
        point_arrays.append((str(name), steps))
        if has_axis:
            stepped[f"point data {name!r}"] = len(steps)
    for name, value in dict(_attribute(mesh, "cell_data") or {}).items():
        steps, has_axis = _cell_steps(name, value, sizes)
        cell_arrays.append((str(name), steps))
        if has_axis:
            stepped[f"cell data {name!r}"] = len(steps)
    counts = set(stepped.values())
    if len(counts) > 1:
        raise ValueError("the arrays have different step counts: "
                         + ", ".join(f"{k} {v}" for k, v in stepped.items()))
    count = counts.pop() if counts else 1
    if count < 1:
        raise ValueError("the arrays have no steps")
    # An array without steps holds in every step.
    point_arrays = [(n, s * count if len(s) == 1 and count > 1 else s) for n, s in point_arrays]
    cell_arrays = [(n, s * count if len(s) == 1 and count > 1 else s) for n, s in cell_arrays]
    return MeshSteps(points, blocks, point_arrays, cell_arrays, count)


def _vtk_address(obj):
    this = getattr(obj, "__this__", None)
    if not isinstance(this, str) or not hasattr(obj, "IsA"):
        return None
    if not obj.IsA("vtkDataSet"):
        raise ValueError(f"a {obj.GetClassName()} is no vtkDataSet; convert a data set, or a list of one per step")
    # "_<hex address>_p_<class>"
    return int(this[1:].split("_", 1)[0], 16)


def vtk_addresses(mesh):
    """The addresses of the VTK data sets given (one, or a list of one per
    step); None when the mesh is no VTK object."""
    if isinstance(mesh, (list, tuple)) and mesh and all(hasattr(m, "__this__") for m in mesh):
        return [_vtk_address(m) for m in mesh]
    address = _vtk_address(mesh)
    return None if address is None else [address]
