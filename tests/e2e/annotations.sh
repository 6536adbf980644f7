#!/bin/bash
# Annotations placed by a client on the sample plant under Xvfb: a text with an opaque box, a leader
# and an arrowhead keeps its size in pixels when the eye comes closer; a double click on it tells a
# subscribed client its handle and group; deleting it takes it off the screen. Screenshots go to the
# fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ "$have_import" = 1 ] || { echo "ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-110}" "${PN_E2E_LAST_DISPLAY:-119}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

subscriber=""
stop_all() { [ -n "$subscriber" ] && kill "$subscriber" 2>/dev/null; cleanup; }
trap stop_all EXIT
block() { python3 -c "import struct,sys; sys.stdout.buffer.write($1)"; }

"$sample" "$work/plant" >/dev/null || exit 1
(cd "$work/plant" && exec "$viewer" -m n "$work/plant/plant.dgn") >"$work/viewer.out" 2>"$work/viewer.err" &
program_pid=$!
one_viewer() { [ "$("$client" list | wc -l)" = 1 ]; }
wait_until "the viewer's record" 90 one_viewer
check "the viewer is idle" "$client" wait-idle 60000

# The box's colour: magenta, found nowhere in the plant.
box_colour="#FF00FF"
text_block() {  # text_block TEXT X Y Z TX TY TZ FLAGS GROUP: a block of function 67 with one text
    python3 - "$@" <<'PY'
import struct, sys
text, x, y, z, tx, ty, tz, flags, group = sys.argv[1:]
base, n = 0x10000, 1
record = struct.pack('<I3i3iIIII', base + 8 + 44 * n, int(x), int(y), int(z), int(tx), int(ty), int(tz),
                     int(flags, 0), 0xFF00FF, 0x00FFFF, 0xFFFFFF)
body = record + text.encode() + b'\0'
sys.stdout.buffer.write(struct.pack('<II', n, base + 8 + len(body)) + body + group.encode() + b'\0')
PY
}
box_of() {  # box_of SHOT: "x y width height" of the box colour's pixels on the screen, or "none"
    convert "$shots/$1.png" -crop 900x900+0+0 +repage txt:- |
        awk -v c="$box_colour" 'index($0, c) { split($1, p, /[,:]/); x = p[1] + 0; y = p[2] + 0;
            if (!n++ || x < x1) x1 = x; if (n == 1 || y < y1) y1 = y; if (x > x2) x2 = x; if (y > y2) y2 = y }
            END { if (n) print x1, y1, x2 - x1 + 1, y2 - y1 + 1; else print "none" }'
}
view_block() {  # view_block EYE_Y: the main view's settings with the eye moved along y
    python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<i', 0))" |
        "$client" call 1 - 2>/dev/null >"$work/view.bin"
    python3 - "$work/view.bin" "$1" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read()[:136])
eye = list(struct.unpack_from('<3i', b, 32))
eye[1] = int(sys.argv[2])
struct.pack_into('<3i', b, 32, *eye)
sys.stdout.buffer.write(bytes(b))
PY
}

read -r tx ty tz < <("$client" get-view 0 2>/dev/null | awk '/^target/ { print $2, $3, $4 }')
# The box stands in open sky above the plant, so that nothing else lies under the pointer there.
text_block "Pump P-101" "$tx" "$ty" "$((tz + 60000))" "$((tx - 150000))" "$ty" "$tz" 0x7 pumps >"$work/place.bin"
"$client" call 67 "$work/place.bin" >"$work/placed.bin" 2>"$work/placed.err"
check "function 67 answers done" is "$(tail -1 "$work/placed.err")" "status 0"
handle=$(python3 -c "import struct; print(struct.unpack('<2I', open('$work/placed.bin','rb').read())[1])")
check "it hands back a handle" test "$handle" -gt 0
settle
shot 01-placed
far=$(box_of 01-placed)
check "the annotation's box is on the screen" test "$far" != none

read -r _ ey _ < <("$client" get-view 0 2>/dev/null | awk '/^eye/ { print $2, $3, $4 }')
view_block "$(( (ey + ty) / 2 ))" | "$client" call 2 - >/dev/null 2>&1
settle
shot 02-closer
near=$(box_of 02-closer)
check "the box is still on the screen closer up" test "$near" != none
check "the box keeps its size in pixels" is "$(echo "$near" | cut -d' ' -f3-)" "$(echo "$far" | cut -d' ' -f3-)"

"$client" subscribe 2 1 >"$work/subscriber.out" 2>&1 &
subscriber=$!
wait_until "the subscription" "$wait_limit" grep -q subscribed "$work/subscriber.out"
read -r bx by bw bh <<<"$near"
xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2))
xdotool click 1
settle
xdotool click --repeat 2 --delay 80 1
wait_until "the picked annotation's event" "$wait_limit" grep -q annotation "$work/subscriber.out"
shot 03-picked
check "the subscriber is told the handle and group" grep -qx "annotation $handle pumps" "$work/subscriber.out"
xdotool key Escape

block "struct.pack('<3I', $handle, 0, 0) + b'pumps\\0'" >"$work/delete.bin"
check "function 70 deletes it" is "$("$client" call 70 "$work/delete.bin" 2>&1 | tail -1)" "status 0"
settle
shot 04-deleted
check "the box is gone from the screen" is "$(box_of 04-deleted)" none
check "its handle names nothing now" is "$("$client" call 70 "$work/delete.bin" 2>&1 | tail -1)" "status 23"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
