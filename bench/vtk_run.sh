#!/bin/bash
# VTK conversions against their floor: the same block mesh (gen_ucd's, one
# step) as a UCD binary file, a .vtu file (raw appended data) and a legacy
# binary .vtk file; for each VTK format the conversion's wall time against
# VTK's own read of the file plus the UCD binary conversion of the mesh, and
# its peak RSS against the UCD binary conversion's.
#
#   bench/vtk_run.sh [SIZE] [REPEATS]
#
# SIZE: 1M (100^3 cells), 4M (160^3, default) or 16M (252^3), or cells per
# axis. REPEATS (default 5) rounds of: the UCD conversion, then per format
# VTK's read and the conversion, each with a warm page cache after a sync.
# DEPTH (default 3) and LAYOUT (default 0) set n_layer and file_type;
# BUILD_DIR (default build/) holds ruvo_filter, gen_ucd, gen_vtk and
# vtk_read_time; the files go to BENCH_DIR (default /tmp/ruvo-vtk-bench) and
# are removed at the end unless KEEP_DATA=1. The two VTK formats must give
# the same output files, byte for byte.
set -euo pipefail

SIZE=${1:-4M}
REPEATS=${2:-5}
DEPTH=${DEPTH:-3}
LAYOUT=${LAYOUT:-0}
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-/tmp/ruvo-vtk-bench}
case "$SIZE" in
    1M) N=100 ;;
    4M) N=160 ;;
    16M) N=252 ;;
    *) N=$SIZE ;;
esac
for tool in ruvo_filter gen_ucd gen_vtk vtk_read_time; do
    if [ ! -x "$BUILD_DIR/$tool" ]; then
        echo "missing $BUILD_DIR/$tool (build with VTK first)" >&2
        exit 1
    fi
done
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)

data=$BENCH_DIR/data
mkdir -p "$data"
cleanup() { [ "${KEEP_DATA:-0}" = 1 ] || rm -rf "$BENCH_DIR"; }
trap cleanup EXIT
if [ ! -s "$data/m.vtk" ] || [ "$(cat "$data/.complete" 2>/dev/null)" != "$N" ]; then
    rm -f "$data"/*
    echo "generating the $N^3 mesh in $data" >&2
    "$BUILD_DIR/gen_ucd" "$data" m "$N" --steps 1
    "$BUILD_DIR/gen_vtk" "$data/m.vtu" "$N"
    "$BUILD_DIR/gen_vtk" "$data/m.vtk" "$N"
    echo "$N" > "$data/.complete"
fi

# One parameter file per input; the output and log folders are emptied
# before each run.
write_param() {  # NAME INPUT_LINES
    mkdir -p "$BENCH_DIR/$1/out" "$BENCH_DIR/$1/log"
    printf '%sin_dir=%s\nout_dir=%s\nout_prefix=m\nstart_step=1\nend_step=1\nn_layer=%s\nfile_type=%s\n' \
        "$2" "$data" "$BENCH_DIR/$1/out" "$DEPTH" "$LAYOUT" > "$BENCH_DIR/$1/run.param"
}
write_param ucd $'in_prefix=m\nin_suffix=.inp\n'
write_param vtu $'vtk_file=m.vtu\n'
write_param vtk $'vtk_file=m.vtk\n'

# Runs conversion NAME once: "seconds peak_rss_kb"; a failed run stops the
# script.
convert() {
    local dir=$BENCH_DIR/$1
    rm -rf "$dir/out" "$dir/log"
    mkdir -p "$dir/out" "$dir/log"
    sync
    local t0=$EPOCHREALTIME
    FILTER_LOGFILE=$dir/log/ruvo_filter.log FILTER_ERRFILE=$dir/log/ruvo_filter.err \
        /usr/bin/time -f '%M' -o "$dir/time.txt" "$BUILD_DIR/ruvo_filter" "$dir/run.param" 2> "$dir/stderr.txt" || true
    local t1=$EPOCHREALTIME
    if [ -s "$dir/log/ruvo_filter.err.0000" ]; then
        echo "conversion $1 failed:" >&2
        cat "$dir/log/ruvo_filter.err.0000" >&2
        exit 1
    fi
    echo "$(echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}') $(tail -1 "$dir/time.txt")"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cat "$data"/* > /dev/null  # warm the page cache
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" >&2
declare -A times rss reads
for ((r = 1; r <= REPEATS; r++)); do
    result=$(convert ucd)
    read -r t m <<< "$result"
    times[ucd]+="$t "
    rss[ucd]+="$m "
    line="run $r: ucd $t s ($m KB)"
    for fmt in vtu vtk; do
        sync
        read_s=$("$BUILD_DIR/vtk_read_time" "$data/m.$fmt" | awk '{print $1}')
        result=$(convert "$fmt")
        read -r t m <<< "$result"
        reads[$fmt]+="$read_s "
        times[$fmt]+="$t "
        rss[$fmt]+="$m "
        line+=", $fmt read $read_s s, conversion $t s ($m KB)"
    done
    echo "$line" >&2
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

if ! diff -rq "$BENCH_DIR/vtu/out" "$BENCH_DIR/vtk/out" > /dev/null; then
    echo "the .vtu and .vtk conversions wrote different files" >&2
    exit 1
fi

# shellcheck disable=SC2086
{
    m_ucd=$(median ${times[ucd]})
    r_ucd=$(median ${rss[ucd]} | awk '{printf "%.0f", $1}')
    echo "mesh            : $N^3 hexahedra ($((N * N * N)) cells), one step, depth $DEPTH, layout $LAYOUT, $REPEATS runs"
    echo "input bytes     : ucd $(stat -c %s "$data/m00001.inp"), vtu $(stat -c %s "$data/m.vtu"), vtk $(stat -c %s "$data/m.vtk")"
    echo "ucd conversion  : median $m_ucd s, peak RSS $r_ucd KB"
    for fmt in vtu vtk; do
        m_read=$(median ${reads[$fmt]})
        m_conv=$(median ${times[$fmt]})
        m_rss=$(median ${rss[$fmt]} | awk '{printf "%.0f", $1}')
        time_ratio=$(echo "$m_conv $m_read $m_ucd" | awk '{printf "%.2f", $1 / ($2 + $3)}')
        rss_ratio=$(echo "$m_rss $r_ucd" | awk '{printf "%.2f", $1 / $2}')
        echo "$fmt             : VTK read median $m_read s, conversion median $m_conv s, peak RSS $m_rss KB"
        echo "$fmt ratios      : time $time_ratio x (VTK read + ucd conversion), memory $rss_ratio x ucd conversion"
    done
}
