#!/bin/bash
# Benchmark of one multi-step conversion with 1, 2 and 4 MPI processes on
# this machine.
#
#   bench/mpi_run.sh SIZE STEPS DEPTH LAYOUT [REPEATS]
#
#   SIZE     1M (100^3 hexahedra), 4M (160^3), 16M (252^3), or a cell count
#            per axis such as 50
#   STEPS    steps of the data set, all converted
#   DEPTH    octree depth (n_layer)
#   LAYOUT   output layout (file_type) 0, 1 or 2
#   REPEATS  timed repetitions per process count (default 3); the median is
#            reported
#
# Environment:
#   BUILD_DIR   build tree of the MPI build with ruvo_filter and gen_ucd
#               (default <repo>/build-mpi: cmake --preset mpi)
#   BENCH_DIR   scratch space (default /tmp/ruvo-bench); data sets are cached there
#   RANKS       process counts (default "1 2 4")
#   THREADS     OMP_NUM_THREADS of each process (default: the cores divided
#               among the processes)
#
# Every run starts with a warm page cache and after a sync. Prints per
# process count the median wall time and its ratio to one process, checks
# that every output file is the same as with one process, and a table row
# for bench/README.md.
set -euo pipefail

usage() { sed -n '2,/^set -e/p' "$0" | sed -e 's/^# \{0,1\}//' -e '/^set -e/d' >&2; exit 2; }
[ $# -ge 4 ] || usage

SIZE=$1 STEPS=$2 DEPTH=$3 LAYOUT=$4 REPEATS=${5:-3}
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-mpi}
BENCH_DIR=${BENCH_DIR:-/tmp/ruvo-bench}
RANKS=${RANKS:-1 2 4}

case $SIZE in
    1M) N=100 ;;
    4M) N=160 ;;
    16M) N=252 ;;
    *[!0-9]* | '') usage ;;
    *) N=$SIZE ;;
esac
for tool in ruvo_filter gen_ucd; do
    [ -x "$BUILD_DIR/$tool" ] || { echo "missing $BUILD_DIR/$tool (cmake --preset mpi && cmake --build --preset mpi)" >&2; exit 1; }
done
command -v mpirun >/dev/null || { echo "missing mpirun (apt-get install openmpi-bin)" >&2; exit 1; }

data=$BENCH_DIR/data/mpi_hex${N}_$STEPS
if [ ! -f "$data/.complete" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    echo "generating hex$N ($STEPS steps) in $data" >&2
    "$BUILD_DIR/gen_ucd" "$data" m "$N" --steps "$STEPS" >/dev/null
    touch "$data/.complete"
fi
cat "$data"/m*.inp > /dev/null   # warm the page cache

run=$BENCH_DIR/mpi_run
mkdir -p "$run"
cores=$(nproc)
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A wall
first=""
for ranks in $RANKS; do
    threads=${THREADS:-$(( cores / ranks > 0 ? cores / ranks : 1 ))}
    out=$run/out$ranks logs=$run/log$ranks
    cat > "$run/convert$ranks.param" <<PARAM
in_dir=$data
in_prefix=m
in_suffix=.inp
out_dir=$out
out_prefix=m
start_step=1
end_step=$STEPS
n_layer=$DEPTH
file_type=$LAYOUT
PARAM
    times=()
    for ((r = 1; r <= REPEATS; r++)); do
        rm -rf "$out" "$logs"
        mkdir -p "$out" "$logs"
        sync
        t0=$EPOCHREALTIME
        OMP_NUM_THREADS=$threads FILTER_LOGFILE=$logs/ruvo_filter.log FILTER_ERRFILE=$logs/ruvo_filter.err \
            mpirun --oversubscribe --allow-run-as-root -np "$ranks" -x OMP_NUM_THREADS -x FILTER_LOGFILE \
            -x FILTER_ERRFILE --bind-to none "$BUILD_DIR/ruvo_filter" "$run/convert$ranks.param"
        t1=$EPOCHREALTIME
        if ls "$logs"/ruvo_filter.err.* >/dev/null 2>&1; then
            echo "conversion with $ranks processes failed:" >&2
            cat "$logs"/ruvo_filter.err.* >&2
            exit 1
        fi
        times+=("$(echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}')")
        echo "$ranks processes x $threads threads, run $r: ${times[-1]} s" >&2
    done
    wall[$ranks]=$(median "${times[@]}")
    if [ -z "$first" ]; then
        first=$ranks
    elif ! diff -rq "$run/out$first" "$out" >/dev/null; then
        echo "the output of $ranks processes differs from that of $first" >&2
        exit 1
    fi
done

echo "data set : hex$N, $((N * N * N)) elements, $STEPS steps, depth $DEPTH, layout $LAYOUT, $REPEATS runs each"
row="| $SIZE | $STEPS | $DEPTH | $LAYOUT |"
for ranks in $RANKS; do
    ratio=$(echo "${wall[$ranks]} ${wall[$first]}" | awk '{printf "%.2f", $1 / $2}')
    echo "$ranks processes: median ${wall[$ranks]} s, $ratio x $first process(es)"
    row="$row ${wall[$ranks]} ($ratio) |"
done
echo "$row \`bench/mpi_run.sh $SIZE $STEPS $DEPTH $LAYOUT $REPEATS\` |"
