#!/bin/sh
# Installs the build and test dependencies from Debian's packages when any is
# missing; further package names given as arguments are installed as well.
# Every package is installed without its recommended packages (VTK would
# otherwise pull in several hundred more).
set -e
pkgs="cmake g++ make libgtest-dev libvtk9-dev $*"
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
