#!/usr/bin/env bash
# Times pn-dump beside assimp's plain import (`assimp info FILE -r`, Debian's assimp-utils) on DXF
# drawings of the shapes real drawings have, written by bench/bench_dxf_drawings.py: blocks of
# 3DFACEs inserted many times with rotation on many layers (three sizes), 3DFACEs with 6 to 8
# decimals and CR LF, polyface meshes, the scattered faces of bench_dxf_faces.sh, many distinct
# blocks each inserted once or a few times (one block a component, three sizes, the largest laid out
# as newer files are), one polyface mesh of 960,000 vertices, and the shapes that place one block
# many times: one large block of 10,000 to 60,000 faces inserted 13 to 60 times, five polyface
# meshes in blocks inserted 50 and 200 times (scaled, mirrored, turned) and the same meshes written
# out in model space, 1,500 blocks nested three deep, and a mesh of 800 x 1,200 vertices. The two
# programs run in turn, RUNS times each; for each drawing the script prints the median wall time and
# peak memory of each, their ratio, and the load average before and after.
#
#   bench/bench_dxf_shapes.sh BUILD [RUNS] [DIR] [NAME...]
#
# DIR keeps the drawings from one run to the next (a temporary folder by default); NAMEs choose
# drawings (blocks.dxf, blocks_large.dxf, blocks_deep.dxf, decimals.dxf, polyface.dxf,
# scattered.dxf, distinct_10k.dxf, distinct_30k.dxf, distinct_100k.dxf, repeated_5k.dxf,
# mesh_960k.dxf, one_block_10k.dxf, one_block_20k.dxf, one_block_30k.dxf, one_block_60k.dxf,
# mesh_blocks_50.dxf, mesh_blocks_200.dxf, mesh_flat_50.dxf, nested_1500.dxf, mesh_800x1200.dxf),
# all by default.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_dxf_shapes.XXXXXX")
trap 'rm -rf "$work"' EXIT
folder=${3:-$work}
mkdir -p "$folder"
shift $(($# < 3 ? $# : 3))
command -v assimp >/dev/null || { echo "assimp (assimp-utils) is not installed" >&2; exit 1; }

load() { cut -d' ' -f1 /proc/loadavg; }
# median FILE: the median of the numbers in FILE, one a line.
median() { sort -n "$1" | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for file in $(/usr/bin/python3 "$here/bench_dxf_drawings.py" "$folder" "$@"); do
    before=$(load)
    : >"$work/pn.t" && : >"$work/pn.m" && : >"$work/as.t" && : >"$work/as.m"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/pn-dump" "$file" >/dev/null 2>&1
        read -r t m <"$work/time" && echo "$t" >>"$work/pn.t" && echo "$m" >>"$work/pn.m"
        /usr/bin/time -f "%e %M" -o "$work/time" assimp info "$file" -r >/dev/null 2>&1
        read -r t m <"$work/time" && echo "$t" >>"$work/as.t" && echo "$m" >>"$work/as.m"
    done
    pn=$(median "$work/pn.t") as=$(median "$work/as.t")
    printf '%s (%s MB): pn-dump %s s %s MB, assimp %s s %s MB, ratio %s, load %s to %s\n' \
        "$(basename "$file")" "$(($(stat -L -c %s "$file") >> 20))" "$pn" "$(($(median "$work/pn.m") >> 10))" \
        "$as" "$(($(median "$work/as.m") >> 10))" "$(awk -v a="$pn" -v b="$as" 'BEGIN {printf "%.2f", a / b}')" \
        "$before" "$(load)"
done
