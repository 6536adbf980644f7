#!/bin/sh
# Times cfl-copy against ImageMagick's convert on one 4000 x 3000 picture per common image format,
# in the same run: each tool copies the same file into a new file of the same format.
# Usage: bench/bench_cfl_images.sh BUILD_DIR
set -eu
build=${1:-build}
copy="$build/bin/cfl-copy"
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$convert" -size 4000x3000 gradient:red-blue -attenuate 0.3 +noise Uniform -depth 8 "$work/source.ppm"
seconds() { # runs a command three times, prints the best wall time, or "failed"
    best=""
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1 || { echo failed; return; }
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
printf '%-6s %10s %10s\n' format cfl-copy convert
for spec in bmp:4:BMP3 jpg:6:JPEG tga:3:TGA pnm:14:PPM pcx:5:PCX ras:15:SUN gif:2:GIF; do
    ext=${spec%%:*}; rest=${spec#*:}; standard=${rest%%:*}; im=${rest#*:}
    "$convert" "$work/source.ppm" -depth 8 "$im:$work/in.$ext"
    ours=$(CFL_STANDARD=$standard seconds "$copy" "$work/in.$ext" "$work/ours.$ext")
    theirs=$(seconds "$convert" "$work/in.$ext" "$im:$work/theirs.$ext")
    printf '%-6s %10s %10s\n' "$ext" "$ours" "$theirs"
done
