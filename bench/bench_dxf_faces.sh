#!/usr/bin/env bash
# Times pn-dump on a DXF drawing of scattered 3DFACEs beside assimp's `assimp info` on the same file
# in the same run (when Debian's assimp-utils is installed), with its post-processing steps and
# without (`-r`, the plain import): the medians of RUNS runs each, with the peak memory of the last
# run.
#
#   bench/bench_dxf_faces.sh BUILD [FACES] [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
faces=${2:-200000}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_dxf_faces.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/faces.dxf

# The scattered faces of bench_dxf_shapes.sh's drawing, FACES of them.
python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); from bench_dxf_drawings import scattered
scattered(sys.argv[2], int(sys.argv[3]))' "$(dirname "$0")" "$file" "$faces"
echo "file: $(du -m "$file" | cut -f1) MB, $faces faces"

# median_of COMMAND...: runs it RUNS times; prints the median wall time in seconds and the peak
# resident memory of the last run in MB.
median_of() {
    local times=() i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
        times+=("$(cut -d' ' -f1 "$work/time")")
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$median s, $(($(cut -d' ' -f2 "$work/time") / 1024)) MB (runs: ${times[*]})"
}

echo "pn-dump:     $(median_of "$build/bin/pn-dump" "$file")"
if command -v assimp >/dev/null; then
    echo "assimp info: $(median_of assimp info "$file")"
    # The plain import, without assimp's post-processing steps.
    echo "assimp info -r: $(median_of assimp info "$file" -r)"
else
    echo "assimp info: not installed"
fi
