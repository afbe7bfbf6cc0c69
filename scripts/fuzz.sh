#!/bin/sh
# Builds the libFuzzer targets of the input readers and of the selection by
# name (fuzz/) with clang in build-fuzz/ and runs each for a fixed number of
# executions, starting from the seed corpus in fuzz/corpus/<target>/. Any
# crash, sanitizer report, timeout (-timeout=10 s per input) or memory
# blow-up (-rss_limit_mb=2048) fails the run; the input that caused it is
# kept in build-fuzz/findings/.
#
#   scripts/fuzz.sh            20,000 executions per target (CI), 5,000 of
#                              the VTK target, which forks per input
#   scripts/fuzz.sh 1000000    a longer developer run
#
# RUVO_FUZZ_SEED sets the random seed (default 1, so that CI runs repeat;
# 0 lets libFuzzer choose one); JOBS the build's parallel jobs (default: all
# cores). The targets write every input and its log files to a scratch
# directory under TMPDIR; when TMPDIR is not set it is /dev/shm where that
# exists, since on a disk the file writes slow the targets several-fold.
set -e
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
cd "$(dirname "$0")/.."
runs="${1:-20000}"
seed="${RUVO_FUZZ_SEED:-1}"
case "$runs" in
    '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [EXECUTIONS]" >&2; exit 2 ;;
esac

scripts/install_deps.sh clang libclang-rt-dev

jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DRUVO_BUILD_TESTS=OFF -DRUVO_BUILD_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all

# One target per fuzz/fuzz_<name>.cpp, as fuzz/CMakeLists.txt builds them.
targets=""
for f in fuzz/fuzz_*.cpp; do
    t="${f#fuzz/fuzz_}"
    targets="$targets ${t%.cpp}"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings build-fuzz/logs
passed=0
failed=0
for t in $targets; do
    # New inputs go to a scratch corpus; the committed seeds stay as they are.
    mkdir -p "$work/$t"
    dict=""
    [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
    log="build-fuzz/logs/$t.log"
    # The VTK target forks a child process per input and runs at a few dozen
    # executions a second: it takes a quarter of the count.
    n="$runs"
    [ "$t" = vtk ] && n=$((runs / 4))
    start=$(date +%s)
    if build-fuzz/fuzz/fuzz_$t -runs="$n" -seed="$seed" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="build-fuzz/findings/$t-" -print_final_stats=1 $dict \
        "$work/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz_$t: ${execs:-$n} executions in $(( $(date +%s) - start )) s, no finding"
        passed=$((passed + 1))
    else
        echo "fuzz_$t: FINDING (log $log, input in build-fuzz/findings/)"
        grep -E 'ERROR|SUMMARY|invariant violated|runtime error' "$log" | head -n 20 || true
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
