#!/bin/bash
# Benchmark of one conversion against its I/O floor.
#
#   bench/run.sh SIZE DEPTH LAYOUT [REPEATS]
#
#   SIZE     1M (100^3 hexahedra), 4M (160^3), 16M (252^3), or a cell count
#            per axis such as 50
#   DEPTH    octree depth (n_layer), 0..8
#   LAYOUT   output layout (file_type) 0, 1 or 2
#   REPEATS  timed repetitions (default 5); the median is reported
#
# Environment:
#   BUILD_DIR   build tree with ruvo_filter, gen_ucd, replay_output (default <repo>/build)
#   BENCH_DIR   scratch space (default /tmp/ruvo-bench); data sets are cached there
#   TET=1       six tetrahedra per cell instead of one hexahedron
#   STEPS       steps of the data set (default 3)
#   END_STEP    last step converted (default STEPS): END_STEP=1 converts one step
#   OUT_NUM     file_number of layout 1 (default 0: one container per sub-volume)
#   KEEP_DATA=1 keep other cached big data sets (default: at most one is kept)
#   THREADS     OMP_NUM_THREADS of the conversion (default: all cores); the
#               script also times the same conversion with 1 thread and
#               prints both figures side by side
#
# Every repetition runs, with a warm page cache and after a sync: the
# conversion under /usr/bin/time -v, then the floor, reading every input file
# (replay_output read) plus creating every output file of the conversion with
# its real size in one write each (replay_output write). The log and error
# files count as output files. Prints the medians, the ratio conversion /
# floor, the time per element and a table row for bench/README.md.
set -euo pipefail

usage() { sed -n '2,/^set -e/p' "$0" | sed -e 's/^# \{0,1\}//' -e '/^set -e/d' >&2; exit 2; }
[ $# -ge 3 ] || usage

SIZE=$1 DEPTH=$2 LAYOUT=$3 REPEATS=${4:-5}
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build}
BENCH_DIR=${BENCH_DIR:-/tmp/ruvo-bench}
STEPS=${STEPS:-3}
OUT_NUM=${OUT_NUM:-0}
END_STEP=${END_STEP:-$STEPS}
TET=${TET:-0}

case $SIZE in
    1M) N=100 ;;
    4M) N=160 ;;
    16M) N=252 ;;
    *[!0-9]* | '') usage ;;
    *) N=$SIZE ;;
esac

for tool in ruvo_filter gen_ucd replay_output; do
    [ -x "$BUILD_DIR/$tool" ] || { echo "missing $BUILD_DIR/$tool (build the project first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }

kind=hex
gen_opts=()
if [ "$TET" = 1 ]; then kind=tet; gen_opts+=(--tet); fi
name=$kind$N
data=$BENCH_DIR/data/$name
mkdir -p "$BENCH_DIR/data"

# Data set, generated once. Big data sets take gigabytes: unless KEEP_DATA is
# set, other cached data sets of more than 2^21 cells are removed first.
if [ ! -f "$data/.complete" ] || [ "$(cat "$data/.complete")" != "$STEPS" ]; then
    if [ "${KEEP_DATA:-0}" != 1 ]; then
        for d in "$BENCH_DIR"/data/*/; do
            [ -d "$d" ] || continue
            other=$(basename "$d")
            [ "$other" = "$name" ] && continue
            n_other=${other#???}
            if [ "$n_other" -gt 128 ] 2>/dev/null; then rm -rf "$d"; fi
        done
    fi
    rm -rf "$data"
    mkdir -p "$data"
    echo "generating $name ($STEPS steps) in $data" >&2
    "$BUILD_DIR/gen_ucd" "$data" m "$N" --steps "$STEPS" "${gen_opts[@]}"
    echo "$STEPS" > "$data/.complete"
fi

run=$BENCH_DIR/run
out=$run/out
logdir=$run/log
scratch=$run/replay
mkdir -p "$run"
param=$run/convert.param
cat > "$param" <<EOF
in_dir=$data
in_prefix=m
in_suffix=.inp
out_dir=$out
out_prefix=m
start_step=1
end_step=$END_STEP
n_layer=$DEPTH
file_type=$LAYOUT
file_number=$OUT_NUM
EOF

inputs=()
for ((s = 1; s <= END_STEP; s++)); do inputs+=("$(printf '%s/m%05d.inp' "$data" "$s")"); done
input_bytes=$(stat -c %s "${inputs[@]}" | awk '{s += $1} END {printf "%.0f\n", s}')
elements=$(( N * N * N * (TET == 1 ? 6 : 1) ))
cat "${inputs[@]}" > /dev/null   # warm the page cache

export FILTER_LOGFILE=$logdir/ruvo_filter.log FILTER_ERRFILE=$logdir/ruvo_filter.err

THREADS=${THREADS:-$(nproc)}
conv=() user=() sys=() rss=() floor=() rd=() wr=() conv1=() rss1=()
for ((r = 1; r <= REPEATS; r++)); do
    # One thread first: the serial path, for the side-by-side figure.
    rm -rf "$out" "$logdir"
    mkdir -p "$out" "$logdir"
    sync
    t0=$EPOCHREALTIME
    OMP_NUM_THREADS=1 /usr/bin/time -v -o "$run/time1.txt" "$BUILD_DIR/ruvo_filter" "$param"
    t1=$EPOCHREALTIME
    conv1+=("$(echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}')")
    rss1+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$run/time1.txt")")

    rm -rf "$out" "$logdir" "$scratch"
    mkdir -p "$out" "$logdir" "$scratch"
    sync
    t0=$EPOCHREALTIME
    OMP_NUM_THREADS=$THREADS /usr/bin/time -v -o "$run/time.txt" "$BUILD_DIR/ruvo_filter" "$param"
    t1=$EPOCHREALTIME
    if [ -s "$logdir/ruvo_filter.err.0000" ]; then
        echo "conversion failed:" >&2
        cat "$logdir/ruvo_filter.err.0000" >&2
        exit 1
    fi
    conv+=("$(echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}')")
    user+=("$(awk -F': ' '/User time/ {print $2}' "$run/time.txt")")
    sys+=("$(awk -F': ' '/System time/ {print $2}' "$run/time.txt")")
    rss+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$run/time.txt")")

    # What the conversion wrote: every output file and the log files.
    { find "$out" -maxdepth 1 -type f -printf '%s %P\n'
      find "$logdir" -maxdepth 1 -type f -printf '%s %P\n'; } > "$run/manifest"
    sync
    read_s=$("$BUILD_DIR/replay_output" read "${inputs[@]}" | awk '{print $1}')
    write_s=$("$BUILD_DIR/replay_output" write "$run/manifest" "$scratch" | awk '{print $1}')
    rd+=("$read_s")
    wr+=("$write_s")
    floor+=("$(echo "$read_s $write_s" | awk '{printf "%.4f", $1 + $2}')")
    echo "run $r: 1 thread ${conv1[-1]} s (${rss1[-1]} KB), $THREADS threads ${conv[-1]} s (user ${user[-1]}, sys ${sys[-1]}, ${rss[-1]} KB)," \
         "floor ${floor[-1]} s (read $read_s, write $write_s)" >&2
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

out_files=$(grep -c . "$run/manifest")
out_bytes=$(awk '{s += $1} END {printf "%.0f\n", s}' "$run/manifest")
m_conv=$(median "${conv[@]}")
m_user=$(median "${user[@]}")
m_sys=$(median "${sys[@]}")
m_rss=$(median "${rss[@]}")
m_floor=$(median "${floor[@]}")
m_rd=$(median "${rd[@]}")
m_wr=$(median "${wr[@]}")
min_conv=$(printf '%s\n' "${conv[@]}" | sort -g | head -1)
max_conv=$(printf '%s\n' "${conv[@]}" | sort -g | tail -1)
ratio=$(echo "$m_conv $m_floor" | awk '{printf "%.2f", $1 / $2}')
m_conv1=$(median "${conv1[@]}")
m_rss1=$(median "${rss1[@]}")
ratio1=$(echo "$m_conv1 $m_floor" | awk '{printf "%.2f", $1 / $2}')
speedup=$(echo "$m_conv1 $m_conv" | awk '{printf "%.2f", $1 / $2}')
rss_ratio=$(echo "$m_rss $m_rss1" | awk '{printf "%.2f", $1 / $2}')
ns_elem=$(echo "$m_conv $elements" | awk '{printf "%.1f", $1 * 1e9 / $2}')
rss_mb=$(echo "$m_rss" | awk '{printf "%.0f", $1 / 1024}')

cat <<EOF
data set        : $name, $elements elements, steps 1 to $END_STEP ($data)
conversion      : depth $DEPTH, layout $LAYOUT, file_number $OUT_NUM, $REPEATS runs
input           : ${#inputs[@]} files, $input_bytes bytes
output          : $out_files files (with the log files), $out_bytes bytes
1 thread        : median $m_conv1 s, ratio $ratio1 x floor, peak RSS $m_rss1 KB
conversion wall : median $m_conv s with $THREADS threads (min $min_conv, max $max_conv), user $m_user s, sys $m_sys s
speed-up        : $speedup x over 1 thread
peak RSS        : $m_rss KB ($rss_ratio x 1 thread)
floor           : median $m_floor s (read $m_rd s, write $m_wr s)
ratio           : $ratio x floor
time / element  : $ns_elem ns
EOF
cmd="bench/run.sh $SIZE $DEPTH $LAYOUT $REPEATS"
[ "$TET" = 1 ] && cmd="TET=1 $cmd"
[ "$OUT_NUM" != 0 ] && cmd="OUT_NUM=$OUT_NUM $cmd"
[ "$END_STEP" != "$STEPS" ] && cmd="END_STEP=$END_STEP $cmd"
echo "| $SIZE | $DEPTH | $LAYOUT | $m_conv1 | $m_conv ($THREADS) | $m_floor | $ratio1 | $ratio | $speedup | $ns_elem | $rss_mb | $out_files | \`$cmd\` |"
