#!/bin/sh
# Installs what is needed, builds ruvo_filter and converts the bundled example
# data set(s) into out/example/, one of them through the Python module too.
set -e
cd "$(dirname "$0")/.."
scripts/install_deps.sh python
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset release
cmake --build --preset release -j "$jobs" --target ruvo_filter ruvo_inspect ruvo_python

convert() {
    name="$1"
    param="$2"
    mkdir -p "out/example/$name"
    rm -f "out/example/$name"/* "out/example/$name.log.0000" "out/example/$name.err.0000"
    FILTER_LOGFILE="out/example/$name.log" FILTER_ERRFILE="out/example/$name.err" build/ruvo_filter "$param"
    echo "converted $param -> out/example/$name/ ($(ls "out/example/$name" | wc -l) files)"
    echo "  log: out/example/$name.log.0000"
    if [ -s "out/example/$name.err.0000" ]; then
        echo "  errors (out/example/$name.err.0000):"
        cat "out/example/$name.err.0000"
        exit 1
    fi
}

convert ucd examples/ucd/example.param
convert ucd_ascii examples/ucd_ascii/example.param
convert ucd_classic examples/ucd_classic/example.param
convert stl_ascii examples/stl/example_ascii.param
convert stl_bin examples/stl/example_bin.param
convert mixed examples/mixed/example.param
convert fld examples/fld/example.param
convert vtk_xml examples/vtk_xml/example.param

# The Python module reads a file with meshio and converts it (Debian's
# interpreter, which has numpy and meshio).
mkdir -p out/example/python
rm -f out/example/python/*
PYTHONPATH=build/python /usr/bin/python3 -m ruvo convert examples/vtk_xml/block_0.vtu out/example/python --n-layer 1
echo "converted examples/vtk_xml/block_0.vtu with python3 -m ruvo -> out/example/python/"

# Every converted set is checked against its index file (element-type groups
# have one index file each).
for index in out/example/*/*.svi; do
    build/ruvo_inspect --check "$index"
done
