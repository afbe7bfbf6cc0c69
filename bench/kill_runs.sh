#!/bin/bash
# Kills conversions at random moments and checks that every output folder
# then holds either no index file or a complete set: a set is published by
# its index file, which must never name a missing or short file.
#
#   bench/kill_runs.sh [KILLS] [SIZE]
#
#   KILLS    kills per layout (default 20)
#   SIZE     cells per axis of the generated hexahedral mesh (default 60:
#            216,000 hexahedra), 6 steps, a node scalar, a node vector and an
#            element scalar
#
# Environment:
#   BUILD_DIR   build tree with ruvo_filter, ruvo_inspect and gen_ucd (default <repo>/build)
#   WORK_DIR    scratch space (default: a new temporary folder, removed at the end)
#   SIGNAL      the signal sent (default KILL; TERM tests the orderly end)
#
# For each layout (0, 1 and 2) the script times one whole conversion, then
# runs KILLS conversions into empty folders, each killed after a random
# delay between 0 and 1.2 times that duration (some therefore finish), and
# checks the folder: no .svi, or one that `ruvo_inspect --check` passes.
# Prints one line per run and a total; exits 1 when any folder fails.
set -euo pipefail

KILLS=${1:-20}
SIZE=${2:-60}
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build}
SIGNAL=${SIGNAL:-KILL}
if [ -n "${WORK_DIR:-}" ]; then
    work=$WORK_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
for tool in ruvo_filter ruvo_inspect gen_ucd; do
    [ -x "$BUILD_DIR/$tool" ] || { echo "no $BUILD_DIR/$tool: build first" >&2; exit 2; }
done

data="$work/data"
if [ ! -f "$data/mesh_00006.inp" ]; then
    mkdir -p "$data"
    "$BUILD_DIR/gen_ucd" "$data" mesh_ "$SIZE" --steps 6 --elem >/dev/null
fi

param() {  # param OUT LAYOUT
    cat <<PARAM
in_dir=$data
in_prefix=mesh_
in_suffix=.inp
out_dir=$1
out_prefix=case
start_step=1
end_step=6
n_layer=3
file_type=$2
file_number=5
PARAM
}

failures=0
runs=0
published=0
for layout in 0 1 2; do
    # One whole run gives the span in which the kills fall.
    out="$work/full$layout"
    rm -rf "$out"; mkdir -p "$out"
    param "$out" "$layout" >"$work/run.param"
    start=$(date +%s%N)
    (cd "$work" && "$BUILD_DIR/ruvo_filter" "$work/run.param" >/dev/null 2>&1)
    span=$(( ($(date +%s%N) - start) / 1000 ))  # microseconds
    echo "layout $layout: a whole conversion takes $((span / 1000)) ms"
    for ((k = 1; k <= KILLS; ++k)); do
        out="$work/kill$layout-$k"
        rm -rf "$out"; mkdir -p "$out"
        param "$out" "$layout" >"$work/run$k.param"
        delay=$(( (RANDOM * 32768 + RANDOM) % (span * 12 / 10 + 1) ))
        (cd "$work" && exec "$BUILD_DIR/ruvo_filter" "$work/run$k.param" >/dev/null 2>&1) &
        pid=$!
        sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
        kill -s "$SIGNAL" "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        runs=$((runs + 1))
        if [ ! -e "$out/case.svi" ]; then
            echo "layout $layout kill $k at $((delay / 1000)) ms: no index file"
        elif "$BUILD_DIR/ruvo_inspect" --check "$out/case.svi" >"$work/check.txt" 2>&1; then
            published=$((published + 1))
            echo "layout $layout kill $k at $((delay / 1000)) ms: complete set, $(tail -n 1 "$work/check.txt")"
        else
            failures=$((failures + 1))
            echo "layout $layout kill $k at $((delay / 1000)) ms: FAILED CHECK"
            tail -n 5 "$work/check.txt"
        fi
        rm -rf "$out"
    done
done
echo "$runs killed runs: $published complete sets, $((runs - published - failures)) without an index file, $failures broken"
[ "$failures" -eq 0 ]
