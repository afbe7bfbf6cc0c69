#!/bin/bash
# Peak memory per process and wall time of one multi-step conversion with the
# sub-volumes divided among MPI processes (mpi_volume_div=1), against the
# program run alone with all threads.
#
#   bench/space_memory.sh SIZE STEPS DEPTH LAYOUT [REPEATS]
#
#   SIZE     1M (100^3 hexahedra), 4M (160^3), 16M (252^3), or a cell count
#            per axis such as 50
#   STEPS    steps of the data set, all converted
#   DEPTH    octree depth (n_layer)
#   LAYOUT   output layout (file_type) 0, 1 or 2
#   REPEATS  timed repetitions per run (default 1); the median time and the
#            largest peaks are reported
#
# Environment:
#   BUILD_DIR      build tree of the MPI build with ruvo_filter and gen_ucd
#                  (default <repo>/build-mpi: cmake --preset mpi)
#   BENCH_DIR      scratch space (default /tmp/ruvo-bench); data sets are
#                  cached there, shared with mpi_run.sh
#   RANKS          process counts (default "1 2 4 8")
#   THREADS_MODES  OMP_NUM_THREADS of each process, one run per mode (default
#                  "1 share"): "share" gives each process the cores divided
#                  among the processes, a number that many threads
#   INPUT          ucd (default): UCD binary step files, read in shares; vtk:
#                  one .vtu file of the same mesh and node values, which VTK
#                  reads whole and the first process hands out (every step
#                  converts the one file); fld: an irregular FLD field of as
#                  many cells (a structured grid, read in shares: each
#                  process reads its range of the points and of each step),
#                  STEPS steps of a scalar; plot3d: the same grid in BLOCKS
#                  (default 4) PLOT3D blocks of a binary grid file, read in
#                  shares as the field is, with a solution file (five
#                  values per point) per step
#   UCD_OPTIONS    with INPUT=ucd, further options of gen_ucd, such as
#                  "--id-offset 1000" (node ids that are not positions)
#   MPIRUN_OPTIONS further options of mpirun, word by word (default none);
#                  "--mca pml ob1" starts Open MPI without probing UCX, which
#                  takes about 0.2 s of every run on one machine
#
# The reference is ruvo_filter without mpirun and with all cores as threads.
# A process's peak is the larger of its own and its largest child's: a VTK
# run alone converts in a child process, and the first process of a VTK run
# reads each file on trial in a child first. With INPUT=vtk the bound is
# checked on the processes other than the first, which reads the whole data
# set as the run alone does; the first one's peak is given beside it.
# Every run starts with a warm page cache and after a sync, and writes into
# the same output directory, so that no path written into the output can
# differ; the directory is moved aside or removed after the run. Each process's peak resident memory is the
# last line of its log file. Prints per run the largest and the mean peak of
# the processes, the bound 1.5 x (alone peak / P) + 100 MiB and whether the
# largest is within it, the wall time and its ratio to the run alone (within
# 1.2 or not), and a table row for bench/README.md. Stops when a run fails, an
# error file appears, a process logs no peak or no space division, or an
# output file differs from the run alone. MiB = 1024 kB.
set -euo pipefail

usage() { sed -n '2,/^set -e/p' "$0" | sed -e 's/^# \{0,1\}//' -e '/^set -e/d' >&2; exit 2; }
[ $# -ge 4 ] || usage

SIZE=$1 STEPS=$2 DEPTH=$3 LAYOUT=$4 REPEATS=${5:-1}
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-mpi}
BENCH_DIR=${BENCH_DIR:-/tmp/ruvo-bench}
RANKS=${RANKS:-1 2 4 8}
INPUT=${INPUT:-ucd}
case $INPUT in ucd | vtk | fld | plot3d) ;; *) usage ;; esac
BLOCKS=${BLOCKS:-4}
THREADS_MODES=${THREADS_MODES:-1 share}
read -r -a mpirun_options <<< "${MPIRUN_OPTIONS:-}"
# What the division should reach: memory per process near the run alone's
# share plus a fixed part, time near the run alone's.
MEM_FACTOR=1.5 MEM_FIXED_MIB=100 TIME_FACTOR=1.2

case $SIZE in
    1M) N=100 ;;
    4M) N=160 ;;
    16M) N=252 ;;
    *[!0-9]* | '') usage ;;
    *) N=$SIZE ;;
esac
case $REPEATS in *[!0-9]* | '' | 0) usage ;; esac
for mode in $THREADS_MODES; do
    case $mode in share) ;; *[!0-9]* | '' | 0) usage ;; esac
done
for tool in ruvo_filter gen_ucd $([ "$INPUT" = vtk ] && echo gen_vtk) $([ "$INPUT" = fld ] && echo gen_fld) $([ "$INPUT" = plot3d ] && echo gen_plot3d); do
    [ -x "$BUILD_DIR/$tool" ] || { echo "missing $BUILD_DIR/$tool (cmake --preset mpi && cmake --build --preset mpi)" >&2; exit 1; }
done
command -v mpirun >/dev/null || { echo "missing mpirun (apt-get install openmpi-bin)" >&2; exit 1; }

if [ "$INPUT" = vtk ]; then
    data=$BENCH_DIR/data/mpi_vtk_hex$N what="hex$N as one .vtu file"
    generate() { "$BUILD_DIR/gen_vtk" "$data/m.vtu" "$N"; }
elif [ "$INPUT" = fld ]; then
    data=$BENCH_DIR/data/mpi_fld${N}_$STEPS what="an FLD field of $N^3 cells ($STEPS steps)"
    generate() { "$BUILD_DIR/gen_fld" "$data" "$N" "$STEPS"; }
elif [ "$INPUT" = plot3d ]; then
    data=$BENCH_DIR/data/mpi_plot3d${N}_${STEPS}_$BLOCKS what="a PLOT3D set of $N^3 cells in $BLOCKS blocks ($STEPS steps)"
    generate() { "$BUILD_DIR/gen_plot3d" "$data" "$N" "$STEPS" "$BLOCKS"; }
else
    # UCD_OPTIONS: further options of gen_ucd (say "--id-offset 1000" for
    # node ids that are not positions), word by word.
    read -r -a ucd_options <<< "${UCD_OPTIONS:-}"
    tag=$(printf '%s' "${UCD_OPTIONS:-}" | tr -c 'a-zA-Z0-9' '_')
    data=$BENCH_DIR/data/mpi_hex${N}_$STEPS$tag what="hex$N ($STEPS steps${UCD_OPTIONS:+, $UCD_OPTIONS})"
    generate() { "$BUILD_DIR/gen_ucd" "$data" m "$N" --steps "$STEPS" "${ucd_options[@]}"; }
fi
if [ ! -f "$data/.complete" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    echo "generating $what in $data" >&2
    generate >/dev/null
    touch "$data/.complete"
fi

run=$BENCH_DIR/space_memory
rm -rf "$run"
mkdir -p "$run"
out=$run/out logs=$run/log alone=$run/alone
cores=$(nproc)
peak_line='peak resident memory of this process: '
child_line='peak resident memory of its largest child process: '

write_param() {  # FILE [EXTRA_LINE]
    if [ "$INPUT" = vtk ]; then
        printf 'vtk_file=m.vtu\n' > "$1"
    elif [ "$INPUT" = fld ]; then
        printf 'field_file=grid.fld\n' > "$1"
    elif [ "$INPUT" = plot3d ]; then
        printf 'plot3d_config_file=case.cfg\n' > "$1"
    else
        printf 'in_prefix=m\nin_suffix=.inp\n' > "$1"
    fi
    cat >> "$1" <<PARAM
in_dir=$data
out_dir=$out
out_prefix=m
start_step=1
end_step=$STEPS
n_layer=$DEPTH
file_type=$LAYOUT
PARAM
    [ $# -lt 2 ] || echo "$2" >> "$1"
}
write_param "$run/alone.param"
write_param "$run/space.param" mpi_volume_div=1

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One conversion: PROCESSES (0 = without mpirun), THREADS. Sets $seconds and
# $peaks (each process's peak in kB, in rank order); the output is left in
# $out, the logs in $logs.
convert() {
    local ranks=$1 threads=$2 status=0 t0 t1 r expected
    rm -rf "$out" "$logs"
    mkdir -p "$out" "$logs"
    cat "$data"/* > /dev/null   # warm the page cache
    sync
    t0=$EPOCHREALTIME
    if [ "$ranks" = 0 ]; then
        (cd "$run" && RUVO_REPORT_MEMORY=1 OMP_NUM_THREADS=$threads FILTER_LOGFILE=$logs/ruvo_filter.log \
            FILTER_ERRFILE=$logs/ruvo_filter.err "$BUILD_DIR/ruvo_filter" "$run/alone.param") || status=$?
    else
        (cd "$run" && RUVO_REPORT_MEMORY=1 OMP_NUM_THREADS=$threads FILTER_LOGFILE=$logs/ruvo_filter.log \
            FILTER_ERRFILE=$logs/ruvo_filter.err mpirun --oversubscribe --allow-run-as-root ${mpirun_options[@]+"${mpirun_options[@]}"} -np "$ranks" \
            -x RUVO_REPORT_MEMORY -x OMP_NUM_THREADS -x FILTER_LOGFILE -x FILTER_ERRFILE --bind-to none \
            "$BUILD_DIR/ruvo_filter" "$run/space.param") || status=$?
    fi
    t1=$EPOCHREALTIME
    seconds=$(echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}')
    label="${ranks/#0/alone} processes x $threads threads"
    if [ "$status" != 0 ] || ls "$logs"/ruvo_filter.err.* >/dev/null 2>&1; then
        echo "$label: the conversion failed (status $status):" >&2
        cat "$logs"/ruvo_filter.err.* >&2 2>/dev/null || true
        exit 1
    fi
    peaks=()
    expected=$(( ranks > 0 ? ranks : 1 ))
    for ((r = 0; r < expected; r++)); do
        local log
        log=$logs/ruvo_filter.log.$(printf '%04d' "$r")
        [ -f "$log" ] || { echo "$label: no log file $log" >&2; exit 1; }
        local kb
        kb=$(grep -F "$peak_line" "$log" | tail -n 1 | sed -e "s/.*$peak_line//" -e 's/ kB.*//')
        case $kb in *[!0-9]* | '') echo "$label: $log names no peak resident memory" >&2; exit 1 ;; esac
        local child
        child=$(grep -F "$child_line" "$log" | tail -n 1 | sed -e "s/.*$child_line//" -e 's/ kB.*//' || true)
        case $child in '' | *[!0-9]*) ;; *) (( child > kb )) && kb=$child ;; esac
        # Without the division every process would convert all of the space
        # and the peaks would say nothing about it.
        if [ "$ranks" -gt 1 ] && ! grep -q "division among $ranks processes: space" "$log"; then
            echo "$label: $log does not divide the space:" >&2
            grep "division among" "$log" >&2 || true
            exit 1
        fi
        peaks+=("$kb")
    done
    [ ! -f "$logs/ruvo_filter.log.$(printf '%04d' "$expected")" ] ||
        { echo "$label: more log files than processes in $logs" >&2; exit 1; }
}

# The run alone: its output is the reference, its peak and time the base.
times=() alone_kb=0
for ((i = 1; i <= REPEATS; i++)); do
    convert 0 "$cores"
    times+=("$seconds")
    (( peaks[0] > alone_kb )) && alone_kb=${peaks[0]}
    echo "alone x $cores threads, run $i: $seconds s, peak ${peaks[0]} kB" >&2
done
alone_s=$(median "${times[@]}")
rm -rf "$alone"
mv "$out" "$alone"
files=$(find "$alone" -type f | wc -l)

mib() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
header="data set ($INPUT): hex$N, $((N * N * N)) elements, $STEPS steps, depth $DEPTH, layout $LAYOUT, $files output files, $REPEATS run(s) each"
results=("alone x $cores threads: peak $(mib "$alone_kb") MiB, $alone_s s")
rows=("| $SIZE | $STEPS | $DEPTH | $LAYOUT | alone | $cores | $(mib "$alone_kb") | $(mib "$alone_kb") | | | $alone_s | 1.00 | | \`bench/space_memory.sh $SIZE $STEPS $DEPTH $LAYOUT $REPEATS\` |")

for ranks in $RANKS; do
    bound_kb=$(awk -v a="$alone_kb" -v p="$ranks" -v f=$MEM_FACTOR -v c=$MEM_FIXED_MIB \
        'BEGIN {printf "%.0f", f * a / p + c * 1024}')
    done_threads=" "
    for mode in $THREADS_MODES; do
        if [ "$mode" = share ]; then threads=$(( cores / ranks > 0 ? cores / ranks : 1 )); else threads=$mode; fi
        # Two modes that give the same thread count make one run.
        [[ $done_threads == *" $threads "* ]] && continue
        done_threads+="$threads "
        times=() max_kb=0 mean_kb=0
        for ((i = 1; i <= REPEATS; i++)); do
            convert "$ranks" "$threads"
            times+=("$seconds")
            # With INPUT=vtk the largest and the mean are those of the
            # processes after the first (the first one's beside them).
            local_peaks=("${peaks[@]}")
            if [ "$INPUT" = vtk ] && (( ${#peaks[@]} > 1 )); then
                first_kb=${peaks[0]}
                local_peaks=("${peaks[@]:1}")
            fi
            read -r mx mn < <(printf '%s\n' "${local_peaks[@]}" | awk '{s += $1; if ($1 > m) m = $1} END {printf "%d %.0f\n", m, s / NR}')
            (( mx > max_kb )) && max_kb=$mx
            (( mn > mean_kb )) && mean_kb=$mn
            echo "$ranks processes x $threads threads, run $i: $seconds s, peaks ${peaks[*]} kB" >&2
            if ! diff -rq "$alone" "$out" >&2; then
                echo "the output of $ranks processes x $threads threads differs from the run alone" >&2
                exit 1
            fi
        done
        wall_s=$(median "${times[@]}")
        ratio=$(awk -v a="$wall_s" -v b="$alone_s" 'BEGIN {printf "%.2f", a / b}')
        mem_ok=$( (( max_kb <= bound_kb )) && echo yes || echo no)
        time_ok=$(awk -v r="$ratio" -v f=$TIME_FACTOR 'BEGIN {print (r <= f) ? "yes" : "no"}')
        first_note=""
        [ "$INPUT" = vtk ] && (( ranks > 1 )) && first_note=" (the others; the first process $(mib "$first_kb") MiB)"
        results+=("$ranks processes x $threads threads: peak max $(mib "$max_kb") MiB, mean $(mib "$mean_kb") MiB, bound $(mib "$bound_kb") MiB ($mem_ok)$first_note; $wall_s s, $ratio x alone ($time_ok)")
        rows+=("| $SIZE | $STEPS | $DEPTH | $LAYOUT | $ranks | $threads | $(mib "$max_kb") | $(mib "$mean_kb") | $(mib "$bound_kb") | $mem_ok | $wall_s | $ratio | $time_ok | \`RANKS=$ranks THREADS_MODES=$mode bench/space_memory.sh $SIZE $STEPS $DEPTH $LAYOUT $REPEATS\` |")
    done
done
rm -rf "$out" "$alone"

echo "$header"
printf '%s\n' "${results[@]}"
echo "every output file is the same as the run alone's"
printf '%s\n' "${rows[@]}"
