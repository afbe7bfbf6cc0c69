"""Conversion of simulation meshes into sub-volume sets, and their reading.

``convert`` takes a ``meshio.Mesh``, any object with ``points``, ``cells``
and ``point_data``/``cell_data``, or a VTK data set (one, or a list of one
per step) and converts it as ruvo_filter converts the same mesh saved as
``.vtu`` files, one per step. ``read`` opens a converted set by its index
file.
"""

import numpy as np

from . import _ruvo
from ._mesh import mesh_steps, vtk_addresses

__all__ = ["ConversionError", "ConversionSummary", "IndexSet", "SubVolume", "convert", "read"]


class ConversionError(RuntimeError):
    """The conversion failed; ``errors`` holds the error records, ``log`` the log records."""

    def __init__(self, errors, log=()):
        self.errors = [e.strip() for e in errors]
        self.log = [r.rstrip("\n") for r in log]
        super().__init__("conversion failed: " + " ".join(self.errors))


class ConversionSummary:
    """What a conversion wrote: counts, bytes and the index files."""

    def __init__(self, totals, log):
        self.elements = totals["elements"]
        self.nodes = totals["nodes"]
        self.subvolumes = totals["subvolumes"]
        self.empty = totals["empty"]
        self.files = totals["files"]
        self.bytes = totals["bytes"]
        self.index_files = list(totals["index_files"])
        self.log = [r.rstrip("\n") for r in log]

    def __repr__(self):
        return (
            f"ConversionSummary(elements={self.elements}, nodes={self.nodes}, "
            f"subvolumes={self.subvolumes}, empty={self.empty}, files={self.files}, "
            f"bytes={self.bytes}, index_files={self.index_files!r})"
        )


def _setting_int(name, value, low=None):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, not {value!r}")
    value = int(value)
    if low is not None and value < low:
        raise ValueError(f"{name} must be {low} or more, not {value}")
    return value


def _step_range(steps, count):
    """(first, last) of the steps argument: None for all, an int for one,
    a (first, last) pair, or a range or sequence of consecutive steps."""
    if steps is None:
        return 0, count - 1
    if isinstance(steps, (int, np.integer)) and not isinstance(steps, bool):
        return int(steps), int(steps)
    if isinstance(steps, tuple) and len(steps) == 2:
        return _setting_int("steps[0]", steps[0]), _setting_int("steps[1]", steps[1])
    values = [_setting_int("steps", s) for s in steps]
    if not values or values != list(range(values[0], values[0] + len(values))):
        raise ValueError(f"steps must be consecutive, not {steps!r}")
    return values[0], values[-1]


def _parameter_lines(out_prefix, n_layer, element_average, layout, file_number, component, first, last):
    if not isinstance(out_prefix, str) or not out_prefix or any(c in out_prefix for c in " \t\r\n/"):
        raise ValueError(f"out_prefix must be a file name without blanks or slashes, not {out_prefix!r}")
    lines = [f"out_prefix={out_prefix}"]
    if n_layer is not None:
        lines.append(f"n_layer={_setting_int('n_layer', n_layer, 0)}")
    if element_average is not None:
        lines.append(f"element_average={_setting_int('element_average', element_average, 0)}")
    layout = _setting_int("layout", layout)
    if layout not in (0, 1, 2):
        raise ValueError(f"layout must be 0, 1 or 2, not {layout}")
    lines.append(f"file_type={layout}")
    lines.append(f"file_number={_setting_int('file_number', file_number, 0)}")
    if component is not None:
        lines.append(f"component={_setting_int('component', component, 0)}")
    lines.append(f"start_step={first}")
    lines.append(f"end_step={last}")
    return lines


def convert(mesh, out_dir, out_prefix="mesh", n_layer=None, element_average=None, layout=0,
            file_number=0, component=None, steps=None, progress=False):
    """Converts ``mesh`` into the sub-volume set ``out_dir/out_prefix``.

    ``mesh`` is a ``meshio.Mesh``, an object with ``points`` (n x 3),
    ``cells`` (a list of (type name, array) blocks or a dict of them) and
    ``point_data``/``cell_data`` (dicts of arrays; a list of arrays or an
    array with a leading step axis gives one array per step), or a VTK data
    set or list of them (one per step). Meshes of several cell types convert
    as one group per type under numbered prefixes ("12-mesh"); cell data is
    averaged onto the nodes. ``layout`` is the file_type of the parameter
    file, ``file_number`` its file_number, ``steps`` the steps converted
    (all by default; an int, a (first, last) pair or a range), counted from
    0. With ``progress``, the progress line is shown on standard error when
    it is a terminal.

    Returns a ConversionSummary; raises ConversionError with the error
    records when the conversion fails, ValueError for unusable arguments.
    """
    out_dir = str(out_dir)
    if not out_dir or any(c in out_dir for c in "\r\n"):
        raise ValueError(f"out_dir must be a folder name on one line, not {out_dir!r}")
    addresses = vtk_addresses(mesh)
    if addresses is not None:
        count = len(addresses)
        first, last = _step_range(steps, count)
        lines = _parameter_lines(out_prefix, n_layer, element_average, layout, file_number, component,
                                 first, last)
        ok, totals, errors, log = _ruvo._convert_vtk(addresses, lines, out_dir, "mesh", bool(progress))
    else:
        m = mesh_steps(mesh)
        first, last = _step_range(steps, m.count)
        lines = _parameter_lines(out_prefix, n_layer, element_average, layout, file_number, component,
                                 first, last)
        ok, totals, errors, log = _ruvo._convert(m.points, m.blocks, m.point_arrays, m.cell_arrays, m.count,
                                                 lines, out_dir, "mesh", bool(progress))
    if not ok:
        raise ConversionError(errors, log)
    return ConversionSummary(totals, log)


class SubVolume:
    """One sub-volume of a step: ``coords`` (n x 3), ``connectivity``
    (elements x nodes per element, positions in ``coords`` as the files hold
    them) and ``values`` (n x values per node)."""

    def __init__(self, index, coords, connectivity, values):
        self.index = index
        self.coords = coords
        self.connectivity = connectivity
        self.values = values

    def __repr__(self):
        return (f"SubVolume({self.index}, nodes={len(self.coords)}, "
                f"elements={len(self.connectivity)}, values={self.values.shape[1]})")


class IndexSet:
    """A converted set opened by its index file (``read``)."""

    def __init__(self, index_path):
        self._ix = _ruvo._IndexSet(str(index_path))
        ix = self._ix
        self.path = ix.path
        self.nodes = ix.nodes
        self.elements = ix.elements
        self.element_type = ix.element_type
        self.element_type_name = ix.element_type_name
        self.nodes_per_element = ix.nodes_per_element
        self.layout = ix.layout
        self.layout_name = ix.layout_name
        self.file_number = ix.file_number
        self.kinds = ix.kinds
        self.start_step = ix.start_step
        self.end_step = ix.end_step
        self.subvolumes = ix.subvolumes
        self.box = (np.array(ix.box_min, dtype=np.float32), np.array(ix.box_max, dtype=np.float32))
        self.subvolume_nodes = ix.subvolume_nodes
        self.subvolume_elements = ix.subvolume_elements
        self.subvolume_boxes = ix.subvolume_boxes
        # Per step and kind: minimum, maximum.
        self.ranges = ix.ranges

    @property
    def steps(self):
        return range(self.start_step, self.end_step + 1)

    def read_step(self, step=None):
        """Every sub-volume of ``step`` (the start step by default), empty ones included."""
        step = self.start_step if step is None else _setting_int("step", step)
        return [SubVolume(s, c, k, v) for s, (c, k, v) in enumerate(self._ix.read_step(step))]

    def subvolume(self, index, step=None):
        pieces = self.read_step(step)
        if not 0 <= index < len(pieces):
            raise IndexError(f"sub-volume {index} is not in the set ({len(pieces)} sub-volumes)")
        return pieces[index]

    def summary(self):
        """The inspector's summary text."""
        return self._ix.summary()

    def check(self):
        """The inspector's check: a list of (file, problem), empty when the set is sound."""
        return list(self._ix.check())

    def __repr__(self):
        return (f"IndexSet({self.path!r}, nodes={self.nodes}, elements={self.elements}, "
                f"subvolumes={self.subvolumes}, steps={self.start_step}..{self.end_step})")


def read(index_path):
    """Opens the converted set of the index file ``index_path`` (.svi)."""
    return IndexSet(index_path)
