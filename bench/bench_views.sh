#!/bin/sh
# Writes the sample plant at about a million display objects and times the fit and the locate of
# the view commands on it (bench_views prints the medians in milliseconds).
# Usage: bench/bench_views.sh BUILD_DIR [OBJECTS]
set -eu
build=${1:-build}
objects=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/pn-sample" "$work" --objects "$objects" > /dev/null
"$build/bin/bench_views" "$work/plant.dgn"
