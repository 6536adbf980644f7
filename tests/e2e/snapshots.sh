#!/bin/bash
# Snapshots of the sample plant under Xvfb through pn-api: in the TIFF standard, in the library's own
# standard and as bitmap files, a high-resolution snapshot three times the main view at factor 2,
# scaled down by three, shows what the plain snapshot of the same view shows; the TIFF files are
# tiled and read by libtiff and ImageMagick. Screenshots go to the fifth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
copier=$(realpath "$4")
shots=${5:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || missing_tool python3
command -v tiffinfo >/dev/null || missing_tool tiffinfo
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-120}" "${PN_E2E_LAST_DISPLAY:-129}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api
api_client=$client

block() { python3 -c "import struct,sys; sys.stdout.buffer.write($1)"; }
# snapshot PATH [WIDTH HEIGHT FACTOR]: function 19 with the overwrite flag, the bitmap flag for a
# ".bmp" name, and the high-resolution word when a size is given; its status line.
snapshot() {
    local flags=1 hires=0
    [ "${1##*.}" = bmp ] && flags=17
    [ $# -gt 1 ] && hires=1
    block "struct.pack('<I',$flags) + b'$1'.ljust(256, b'\0') + struct.pack('<5id',$hires,0,${2:-0},${3:-0},${4:-1},0)" |
        "$client" call 19 - 2>&1 >/dev/null | tail -1
}
size_of() { identify -format %wx%h "$1"; }
view_size() {  # the main view window's width and height, from function 39
    block "struct.pack('<i',0)" | "$client" call 39 - 2>/dev/null |
        python3 -c "import struct,sys; print('%dx%d' % struct.unpack('<5i', sys.stdin.buffer.read()[:20])[3:])"
}
# same_picture PLAIN LARGE: the large picture, scaled down to the plain one's size by averaging,
# shows the same drawing: after a slight blur the two correlate as closely as pictures of one view
# rendered at two sizes do (0.96 on the sample), while one moved by two pixels falls below 0.93.
same_picture() {
    local ncc
    convert "$2" -scale "$(size_of "$1")!" -blur 0x1.5 "$work/large-small.png" &&
        convert "$1" -blur 0x1.5 "$work/plain-blurred.png" || return 1
    ncc=$(compare -metric NCC "$work/plain-blurred.png" "$work/large-small.png" null: 2>&1)
    echo "correlation of $(basename "$2") with $(basename "$1"): $ncc"
    awk -v n="$ncc" 'BEGIN { exit !(n + 0 >= 0.93) }'
}
tiff_clean() {  # tiff_clean FILE: libtiff reads every tile without an error or a warning
    tiffinfo -D "$1" >/dev/null 2>"$work/tiffinfo.txt" && ! grep -qiE "error|warning" "$work/tiffinfo.txt"
}
start_viewer() {  # start_viewer STANDARD: the viewer on a fresh sample plant, idle and fitted
    rm -rf "$work/plant"
    "$sample" "$work/plant" >/dev/null || return 1
    (cd "$work/plant" && exec env CFL_STANDARD="$1" "$viewer" -m n "$work/plant/plant.dgn") \
        >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    window_shown "Panoscope - $work/plant/plant.dgn" || return 1
    wait_until "the viewer's interface" "$wait_limit" "$client" list >/dev/null 2>&1 || return 1
    "$client" wait-idle 60000 >/dev/null 2>&1
    "$client" fit 0 >/dev/null 2>&1
    settle
}
stop_viewer() {
    "$client" call 37 >/dev/null 2>&1
    ended_with 0
}
# compare_sizes NAME EXT: a plain snapshot and one three times the view at factor 2, both written.
compare_sizes() {
    local plain=$work/$1-plain.$2 large=$work/$1-large.$2 w h
    check "a plain $1 snapshot answers done" is "$(snapshot "$plain")" "status 0"
    check "and is written" test -s "$plain"
    IFS=x read -r w h <<<"$(view_size)"
    check "a $1 snapshot three times the view at factor 2 answers done" \
        is "$(snapshot "$large" $((3 * w)) $((3 * h)) 2)" "status 0"
    check "and is written" test -s "$large"
}

# The TIFF standard and bitmap files.
check "the viewer starts in the TIFF standard" start_viewer 1
shot 01-tiff-viewer
compare_sizes tiff tif
compare_sizes bitmap bmp
check "the TIFF snapshots are tiled" grep -q "Tile Width: 128 Tile Length: 128" <(tiffinfo "$work/tiff-large.tif")
check "libtiff reads the large TIFF snapshot" tiff_clean "$work/tiff-large.tif"
check "in colour" grep -q "Samples/Pixel: 3" <(tiffinfo "$work/tiff-large.tif")
IFS=x read -r w h <<<"$(view_size)"
check "ImageMagick reads the plain one at the view's size" is "$(size_of "$work/tiff-plain.tif")" "${w}x$h"
check "and the large one at three times the view" is "$(size_of "$work/tiff-large.tif")" "$((3 * w))x$((3 * h))"
check "the large TIFF snapshot shows what the plain one shows" same_picture "$work/tiff-plain.tif" "$work/tiff-large.tif"
check "the large bitmap snapshot shows what the plain one shows" \
    same_picture "$work/bitmap-plain.bmp" "$work/bitmap-large.bmp"
check "the viewer in the TIFF standard ends" stop_viewer

# The library's own standard, read through the raster copy tool.
check "the viewer starts in the library's own standard" start_viewer 0
compare_sizes own rgb
for name in own-plain own-large; do
    check "the raster copy tool reads $name" env CFL_STANDARD=14 "$copier" "$work/$name.rgb" "$work/$name.ppm"
done
check "the large snapshot in the library's standard shows what the plain one shows" \
    same_picture "$work/own-plain.ppm" "$work/own-large.ppm"
shot 02-own-viewer
check "the viewer in the library's standard ends" stop_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
