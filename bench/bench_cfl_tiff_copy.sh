#!/bin/sh
# Times `CFL_STANDARD=1 cfl-copy IN OUT` against libtiff's `tiffcp -c none IN OUT` on TIFF pictures of
# every common shape, made from two photographs of Debian's mate-backgrounds (5640 x 3172 and
# 2560 x 1600) with ImageMagick and tiffcp: RGB LZW without and with the predictor, grey LZW,
# palette LZW and uncoded RGB of one row a strip; and two synthetic pictures, the gradient of
# bench_cfl_tiff and ImageMagick's plasma noise.
#
# Each round runs every program once on every picture, one after the other, so that a change in the
# machine's load falls on all of them alike; the table gives the medians of the rounds' wall-clock
# times and the load average before and after. Both tools write uncoded RGB from the RGB pictures;
# from grey and palette pictures tiffcp writes grey and palette, which cfl-copy does not, so for
# those the decoders alone are compared by bench_cfl_tiff (see docs/performance.md).
#
# Given a second build, its cfl-copy is timed in the same rounds and every file it writes is
# compared byte for byte with the first build's.
#
# Usage: bench/bench_cfl_tiff_copy.sh [-r ROUNDS] [-k WORK_DIR] [-p "PICTURES"] BUILD_DIR [OTHER_BUILD_DIR]
# The pictures are kept in WORK_DIR (default $TMPDIR/bench_cfl_tiff_copy) and made only once; -p
# times only the pictures named (elephants-rgb-lzw, garden-grey-lzw, gradient, ...).
set -eu
rounds=11
work=${TMPDIR:-/tmp}/bench_cfl_tiff_copy
chosen=
while getopts r:k:p: option; do
    case $option in
    r) rounds=$OPTARG ;;
    k) work=$OPTARG ;;
    p) chosen=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build}
other=${2:-}
photos=/usr/share/backgrounds/mate
mkdir -p "$work"

make_pictures() {
    for photo in abstract/Elephants_5640x3172.jpg nature/Garden.jpg; do
        [ -f "$photos/$photo" ] || { echo "missing $photos/$photo (Debian's mate-backgrounds)" >&2; exit 1; }
        name=$(basename "$photo" .jpg | sed 's/_.*//' | tr '[:upper:]' '[:lower:]')
        [ -f "$work/$name-rgb-lzw.tif" ] && continue
        convert "$photos/$photo" -depth 8 -compress none "$work/$name-rgb.tif"
        convert "$photos/$photo" -colorspace Gray -depth 8 -compress none "$work/$name-grey.tif"
        convert "$photos/$photo" -colors 256 -type Palette -depth 8 -compress none "$work/$name-palette.tif"
        tiffcp -c lzw "$work/$name-rgb.tif" "$work/$name-rgb-lzw.tif"
        tiffcp -c lzw:2 "$work/$name-rgb.tif" "$work/$name-rgb-lzw-predictor.tif"
        tiffcp -c lzw "$work/$name-grey.tif" "$work/$name-grey-lzw.tif"
        tiffcp -c lzw "$work/$name-palette.tif" "$work/$name-palette-lzw.tif"
        tiffcp -c none -r 1 "$work/$name-rgb.tif" "$work/$name-rgb-row-strips.tif"
        rm -f "$work/$name-rgb.tif" "$work/$name-grey.tif" "$work/$name-palette.tif"
    done
    if [ ! -f "$work/gradient.tif" ]; then
        TMPDIR=$work "$build/bin/bench_cfl_tiff" --benchmark_filter='^BM_ReadLzwRgb$' \
            --benchmark_min_time=0.001 > /dev/null 2>&1
        mv "$work/bench_cfl_tiff.tif" "$work/gradient.tif"
    fi
    [ -f "$work/plasma.tif" ] ||
        convert -size 1000x750 -seed 1 plasma: -resize 400% -depth 8 -compress lzw "$work/plasma.tif"
}

# Wall-clock seconds of one run of the command, or "failed". The output named last is removed first,
# so that every run creates its file anew, and what earlier runs wrote is put on disk, so that no run
# waits for another's.
seconds() {
    for last; do :; done
    rm -f "$last"
    sync
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || { echo failed; return; }
    end=$(date +%s%N)
    echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

make_pictures
pictures="elephants-rgb-lzw garden-rgb-lzw elephants-rgb-row-strips garden-rgb-row-strips
elephants-rgb-lzw-predictor garden-rgb-lzw-predictor gradient plasma
elephants-grey-lzw garden-grey-lzw elephants-palette-lzw garden-palette-lzw"
[ -n "$chosen" ] && pictures=$chosen
times=$work/times
rm -rf "$times" && mkdir -p "$times"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
round=1
while [ "$round" -le "$rounds" ]; do
    for p in $pictures; do
        CFL_STANDARD=1 seconds "$build/bin/cfl-copy" "$work/$p.tif" "$work/out-ours.tif" >> "$times/$p.ours"
        if [ -n "$other" ]; then
            CFL_STANDARD=1 seconds "$other/bin/cfl-copy" "$work/$p.tif" "$work/out-other.tif" >> "$times/$p.other"
            cmp -s "$work/out-ours.tif" "$work/out-other.tif" || echo "$p: the builds wrote different files" >&2
        fi
        seconds tiffcp -c none "$work/$p.tif" "$work/out-tiffcp.tif" >> "$times/$p.tiffcp"
    done
    round=$((round + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$other" ]; then
    printf '%-28s %9s %9s %9s %7s\n' picture cfl-copy other tiffcp ratio
else
    printf '%-28s %9s %9s %7s\n' picture cfl-copy tiffcp ratio
fi
for p in $pictures; do
    ours=$(median < "$times/$p.ours")
    theirs=$(median < "$times/$p.tiffcp")
    ratio=$(echo "$ours $theirs" | awk '{ printf "%.2f", $1 / $2 }')
    case $p in *grey* | *palette*) ratio="($ratio)" ;; esac
    if [ -n "$other" ]; then
        printf '%-28s %9s %9s %9s %7s\n' "$p" "$ours" "$(median < "$times/$p.other")" "$theirs" "$ratio"
    else
        printf '%-28s %9s %9s %7s\n' "$p" "$ours" "$theirs" "$ratio"
    fi
done
echo "(in brackets: tiffcp writes grey or palette where cfl-copy writes RGB)"
