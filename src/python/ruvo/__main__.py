"""python3 -m ruvo convert INPUT OUT_DIR [options] | info INDEX.svi"""

import argparse
import sys

from . import ConversionError, convert, read


def _convert(args):
    try:
        import meshio
    except ImportError:
        print("ruvo: meshio is needed to read INPUT (Debian: python3-meshio)", file=sys.stderr)
        return 2
    try:
        mesh = meshio.read(args.input, file_format=args.input_format)
    except Exception as e:  # meshio raises several kinds for unreadable files
        print(f"ruvo: can not read {args.input}: {e}", file=sys.stderr)
        return 2
    try:
        summary = convert(mesh, args.out_dir, out_prefix=args.out_prefix, n_layer=args.n_layer,
                          element_average=args.element_average, layout=args.layout,
                          file_number=args.file_number, component=args.component, progress=True)
    except ConversionError as e:
        for record in e.errors:
            print(f"ruvo: {record}", file=sys.stderr)
        return 1
    except ValueError as e:
        print(f"ruvo: {e}", file=sys.stderr)
        return 2
    files = ", ".join(summary.index_files) or "no index file"
    print(f"{args.input}: {summary.elements} elements, {summary.nodes} nodes, {summary.subvolumes} "
          f"sub-volumes ({summary.empty} empty), {summary.files} files and {summary.bytes} bytes; {files}")
    return 0


def _info(args):
    try:
        ix = read(args.index)
    except ValueError as e:
        print(f"ruvo: {e}", file=sys.stderr)
        return 2
    sys.stdout.write(ix.summary())
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m ruvo",
                                     description="Converts meshes into sub-volume sets and describes them.")
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("convert", help="convert a mesh file meshio reads")
    c.add_argument("input", help="the mesh file (any format meshio reads)")
    c.add_argument("out_dir", help="the folder the set is written to")
    c.add_argument("--out-prefix", default="mesh", help="prefix of the output files (default mesh)")
    c.add_argument("--n-layer", type=int, help="octree depth")
    c.add_argument("--element-average", type=int, help="elements per sub-volume that set the depth")
    c.add_argument("--layout", type=int, default=0, choices=(0, 1, 2), help="file layout (file_type)")
    c.add_argument("--file-number", type=int, default=0, help="files of layout 1")
    c.add_argument("--component", type=int, help="the one value component converted")
    c.add_argument("--input-format", help="meshio's name of the input format, when its ending does not tell")
    c.set_defaults(run=_convert)
    i = sub.add_parser("info", help="print the summary of a converted set")
    i.add_argument("index", help="the index file (.svi)")
    i.set_defaults(run=_info)
    args = parser.parse_args(argv)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
