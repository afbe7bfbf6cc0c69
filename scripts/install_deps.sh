#!/bin/sh
# Installs the build and test dependencies from Debian's packages when any is
# missing; further package names given as arguments are installed as well.
set -e
pkgs="cmake g++ make libgtest-dev $*"
missing=""
for p in $pkgs; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y $missing
fi
