#!/bin/sh
# Builds and runs the test suite. "scripts/test.sh" uses the release build;
# "scripts/test.sh asan" the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -e
cd "$(dirname "$0")/.."
scripts/install_deps.sh
preset="${1:-release}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
