#!/bin/bash
# Converts one data set with two builds of ruvo_filter and compares every
# output file, the log file and the error file byte for byte.
#
#   bench/compare_outputs.sh BIN_A BIN_B PARAM [DEPTHS] [LAYOUTS]
#
#   PARAM    a parameter file (for example the one gen_ucd writes next to its
#            data set); its n_layer, file_type and out_dir lines are replaced
#   DEPTHS   octree depths to compare (default "2 3 4")
#   LAYOUTS  output layouts to compare (default "0 1 2")
#   WORK     scratch directory (default /tmp/ruvo-compare)
#   OUT_NUM  file_number for layout 1 (default: tried with 0 and 3)
#
# Both runs write into the same directory (the log quotes the paths), which is
# moved aside after each run. Exits 1 at the first difference.
set -euo pipefail
[ $# -ge 3 ] || { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
A=$(realpath "$1") B=$(realpath "$2") PARAM=$3
DEPTHS=${4:-2 3 4}
LAYOUTS=${5:-0 1 2}
WORK=${WORK:-/tmp/ruvo-compare}
rm -rf "$WORK"
mkdir -p "$WORK"

convert() {  # BIN PARAM RESULT_DIR
    rm -rf "$WORK/out" "$WORK/log"
    mkdir -p "$WORK/out" "$WORK/log"
    FILTER_LOGFILE=$WORK/log/ruvo_filter.log FILTER_ERRFILE=$WORK/log/ruvo_filter.err "$1" "$2" || true
    rm -rf "$3"
    mkdir -p "$3"
    mv "$WORK/out" "$3/out"
    mv "$WORK/log" "$3/log"
}

status=0
for depth in $DEPTHS; do
    for layout in $LAYOUTS; do
        nums=0
        if [ "$layout" = 1 ]; then nums=${OUT_NUM:-0 3}; fi
        for num in $nums; do
            p=$WORK/run.param
            grep -v -E '^(n_layer|file_type|out_dir|file_number)=' "$PARAM" > "$p"
            printf 'n_layer=%s\nfile_type=%s\nout_dir=%s\nfile_number=%s\n' "$depth" "$layout" "$WORK/out" "$num" >> "$p"
            convert "$A" "$p" "$WORK/a"
            convert "$B" "$p" "$WORK/b"
            label="depth $depth layout $layout file_number $num"
            if ! diff <(cd "$WORK/a" && find . -type f | sort) <(cd "$WORK/b" && find . -type f | sort) > /dev/null; then
                echo "DIFFERENT file lists: $label" >&2
                diff <(cd "$WORK/a" && find . -type f | sort) <(cd "$WORK/b" && find . -type f | sort) | head >&2
                exit 1
            fi
            n=0
            while IFS= read -r f; do
                if ! cmp -s "$WORK/a/$f" "$WORK/b/$f"; then
                    echo "DIFFERENT: $label: $f" >&2
                    cmp "$WORK/a/$f" "$WORK/b/$f" >&2 || true
                    status=1
                fi
                n=$((n + 1))
            done < <(cd "$WORK/a" && find . -type f | sort)
            [ $status = 0 ] || exit 1
            [ -s "$WORK/a/log/ruvo_filter.err.0000" ] && echo "note: $label: error file not empty" >&2
            echo "identical: $label ($n files)"
        done
    done
done
rm -rf "$WORK"
