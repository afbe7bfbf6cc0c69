#!/bin/sh
# Installs the build and test dependencies from Debian's packages when any is
# missing; further package names given as arguments are installed as well,
# and the argument "python" stands for what the Python module ruvo is built
# and tested with (Debian's interpreter, its headers, numpy, pybind11,
# meshio, pytest and VTK's Python modules).
# Every package is installed without its recommended packages (VTK would
# otherwise pull in several hundred more).
set -e
pkgs="cmake g++ make libgtest-dev libvtk9-dev"
for arg in "$@"; do
    case "$arg" in
        python) pkgs="$pkgs python3 python3-dev python3-numpy pybind11-dev python3-meshio python3-pytest python3-vtk9" ;;
        *) pkgs="$pkgs $arg" ;;
    esac
done
missing=""
# Only "install ok installed" counts: a package removed but not purged
# (config-files) is still known to dpkg without being installed.
for p in $pkgs; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $p"
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
