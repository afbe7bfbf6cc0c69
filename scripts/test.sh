#!/bin/sh
# Builds and runs the test suite. "scripts/test.sh" uses the release build;
# "scripts/test.sh asan" the AddressSanitizer + UndefinedBehaviorSanitizer build,
# "scripts/test.sh tsan" the ThreadSanitizer build of the thread-count tests,
# "scripts/test.sh mpi" the build with MPI and its process-count tests,
# "scripts/test.sh mpi-asan" the MPI build under AddressSanitizer and
# UndefinedBehaviorSanitizer with the tests of processes dividing the space.
set -e
cd "$(dirname "$0")/.."
preset="${1:-release}"
# The ThreadSanitizer build uses clang with its runtime and LLVM's OpenMP.
case "$preset" in
    tsan) scripts/install_deps.sh clang libclang-rt-dev libomp-dev ;;
    # mpirun looks for a remote shell even when every process is local.
    mpi | mpi-asan) scripts/install_deps.sh libopenmpi-dev openmpi-bin openssh-client ;;
    # The release and debug builds build and test the Python module too.
    release | debug) scripts/install_deps.sh python ;;
    *) scripts/install_deps.sh ;;
esac
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
