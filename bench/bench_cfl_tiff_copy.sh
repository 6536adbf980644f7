#!/bin/sh
# Times `CFL_STANDARD=1 cfl-copy IN OUT` against libtiff's `tiffcp -c none IN OUT` on TIFF pictures of
# every common shape, made from three photographs of Debian's mate-backgrounds (5640 x 3172,
# 2560 x 1600 and 1680 x 1050) with ImageMagick and tiffcp: uncoded RGB in ImageMagick's strips and
# in strips of one row, RGB PackBits, RGB LZW without and with the predictor, RGB LZW in tiles, grey
# PackBits and LZW, and palette LZW; and two synthetic pictures, the gradient of bench_cfl_tiff and
# ImageMagick's plasma noise.
#
# Each round runs every program once on every picture, one after the other, so that a change in the
# machine's load falls on all of them alike; the table gives the medians of the rounds' wall-clock
# times and the load average before and after. Each run's output is removed first and what earlier
# runs wrote is put on disk, and the time of a run includes putting its own output on disk (`sync
# OUT`), so that a copy to a real file system is timed until its data is there. Both tools keep the
# source's kind: RGB stays RGB, grey stays grey and a palette a palette, so every ratio compares like
# with like.
#
# Given a second build, its cfl-copy is timed in the same rounds and every file it writes is
# compared byte for byte with the first build's.
#
# Usage: bench/bench_cfl_tiff_copy.sh [-r ROUNDS] [-k WORK_DIR] [-o OUT_DIR] [-p "PICTURES"] BUILD_DIR [OTHER_BUILD_DIR]
# The pictures are kept in WORK_DIR (default $TMPDIR/bench_cfl_tiff_copy) and made only once; the
# copies are written into OUT_DIR (default WORK_DIR; /dev/shm for memory); -p times only the
# pictures named (elephants-rgb-lzw, garden-grey-packbits, gradient, ...).
set -eu
rounds=11
work=${TMPDIR:-/tmp}/bench_cfl_tiff_copy
chosen=
out=
while getopts r:k:o:p: option; do
    case $option in
    r) rounds=$OPTARG ;;
    k) work=$OPTARG ;;
    o) out=$OPTARG ;;
    p) chosen=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build}
other=${2:-}
photos=/usr/share/backgrounds/mate
mkdir -p "$work"
out=${out:-$work}
mkdir -p "$out"

make_pictures() {
    for photo in abstract/Elephants_5640x3172.jpg nature/Garden.jpg nature/Dune.jpg; do
        [ -f "$photos/$photo" ] || { echo "missing $photos/$photo (Debian's mate-backgrounds)" >&2; exit 1; }
        name=$(basename "$photo" .jpg | sed 's/_.*//' | tr '[:upper:]' '[:lower:]')
        [ -f "$work/$name-rgb-tiled.tif" ] && continue
        convert "$photos/$photo" -depth 8 -compress none "$work/$name-rgb.tif"
        convert "$photos/$photo" -colorspace Gray -depth 8 -compress none "$work/$name-grey.tif"
        convert "$photos/$photo" -colors 256 -type Palette -depth 8 -compress none "$work/$name-palette.tif"
        tiffcp -c lzw "$work/$name-rgb.tif" "$work/$name-rgb-lzw.tif"
        tiffcp -c lzw:2 "$work/$name-rgb.tif" "$work/$name-rgb-lzw-predictor.tif"
        tiffcp -c lzw "$work/$name-grey.tif" "$work/$name-grey-lzw.tif"
        tiffcp -c lzw "$work/$name-palette.tif" "$work/$name-palette-lzw.tif"
        tiffcp -c none -r 1 "$work/$name-rgb.tif" "$work/$name-rgb-row-strips.tif"
        tiffcp -c packbits "$work/$name-rgb.tif" "$work/$name-rgb-packbits.tif"
        tiffcp -c packbits "$work/$name-grey.tif" "$work/$name-grey-packbits.tif"
        tiffcp -c lzw -t "$work/$name-rgb.tif" "$work/$name-rgb-tiled.tif"
        rm -f "$work/$name-grey.tif" "$work/$name-palette.tif"
    done
    if [ ! -f "$work/gradient.tif" ]; then
        TMPDIR=$work "$build/bin/bench_cfl_tiff" --benchmark_filter='^BM_ReadLzwRgb$' \
            --benchmark_min_time=0.001 > /dev/null 2>&1
        mv "$work/bench_cfl_tiff.tif" "$work/gradient.tif"
    fi
    [ -f "$work/plasma.tif" ] ||
        convert -size 1000x750 -seed 1 plasma: -resize 400% -depth 8 -compress lzw "$work/plasma.tif"
}

# Wall-clock seconds of one run of the command until its output is on disk, or "failed". The output
# named last is removed first, so that every run creates its file anew, and what earlier runs wrote
# is put on disk, so that no run waits for another's.
seconds() {
    for last; do :; done
    rm -f "$last"
    sync
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || { echo failed; return; }
    sync "$last"
    end=$(date +%s%N)
    echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

make_pictures
pictures=
for name in elephants garden dune; do
    for kind in rgb rgb-row-strips rgb-packbits grey-packbits rgb-lzw rgb-lzw-predictor rgb-tiled grey-lzw \
        palette-lzw; do
        pictures="$pictures $name-$kind"
    done
done
pictures="$pictures gradient plasma"
[ -n "$chosen" ] && pictures=$chosen
times=$work/times
rm -rf "$times" && mkdir -p "$times"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
round=1
while [ "$round" -le "$rounds" ]; do
    for p in $pictures; do
        CFL_STANDARD=1 seconds "$build/bin/cfl-copy" "$work/$p.tif" "$out/out-ours.tif" >> "$times/$p.ours"
        if [ -n "$other" ]; then
            CFL_STANDARD=1 seconds "$other/bin/cfl-copy" "$work/$p.tif" "$out/out-other.tif" >> "$times/$p.other"
            cmp -s "$out/out-ours.tif" "$out/out-other.tif" || echo "$p: the builds wrote different files" >&2
        fi
        seconds tiffcp -c none "$work/$p.tif" "$out/out-tiffcp.tif" >> "$times/$p.tiffcp"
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
    if [ -n "$other" ]; then
        printf '%-28s %9s %9s %9s %7s\n' "$p" "$ours" "$(median < "$times/$p.other")" "$theirs" "$ratio"
    else
        printf '%-28s %9s %9s %7s\n' "$p" "$ours" "$theirs" "$ratio"
    fi
done
