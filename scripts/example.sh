#!/bin/sh
# Installs what is needed, builds ruvo_filter and converts the bundled example
# data set(s) into out/example/.
set -e
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset release
cmake --build --preset release -j "$jobs" --target ruvo_filter ruvo_inspect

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

# Every converted set is checked against its index file (element-type groups
# have one index file each).
for index in out/example/*/*.svi; do
    build/ruvo_inspect --check "$index"
done
