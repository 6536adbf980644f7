#!/bin/bash
# A tag placed after a fit on a DXF model under Xvfb. The model, written here with ezdxf, is taller
# and deeper than it is wide, so a fit that keeps the length of the line of sight leaves the target
# well in front of it: the near plane must still stand before the target, where single clicks put
# their points. After "fit", a click in the main view and a short walk, a leader tag placed by two
# single clicks is drawn in the main view. Screenshots go to the third argument.
set -u
viewer=$(realpath "$1")
api_client=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
# Debian's python3-ezdxf is the system interpreter's, whatever python3 comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c "import ezdxf" 2>/dev/null || missing_tool python3-ezdxf
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-150}" "${PN_E2E_LAST_DISPLAY:-159}"
export HOME=$work XDG_CONFIG_HOME=$work

click() { xdotool mousemove --sync "$1" "$2" click 1; settle; }
# asking_keyin LINE: a key-in that goes on to ask for input, so that the key-in field does not empty.
asking_keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
# The text window's accept button while it edits a text, on the 1280 by 1024 screen.
accept_text() { click 1233 852; }
# The main view's picture on the 1280 by 1024 screen, inside its frame and caption.
main_view() { convert "$shots/$1.png" -crop 880x880+30+60 +repage "$work/$1-main.png"; }
main_differs() {
    main_view "$1" && main_view "$2" || return 1
    local n
    n=$(compare -metric AE -fuzz 10% "$work/$1-main.png" "$work/$2-main.png" null: 2>&1)
    echo "the main view differs between $1 and $2 in $n pixels"
    [ "${n%%.*}" -gt 100 ]
}
# view_value WORD N: the N-th number of the main view's line WORD as pn-api get-view shows it.
view_value() { "$api_client" get-view 0 2>/dev/null | awk -v w="$1" -v n="$2" '$1 == w { print $(n + 1); exit }'; }
# near_before_target: the main view's near clip stands nearer than its target.
near_before_target() {
    local near distance
    near=$(view_value clip 1)
    distance=$("$api_client" get-view 0 2>/dev/null | awk '
        $1 == "target" { tx = $2; ty = $3; tz = $4 } $1 == "eye" { ex = $2; ey = $3; ez = $4 }
        END { printf "%.0f", sqrt((tx - ex)^2 + (ty - ey)^2 + (tz - ez)^2) }')
    echo "near clip $near, target at $distance"
    [ -n "$near" ] && [ -n "$distance" ] && [ "$near" -gt 0 ] && [ "$near" -lt "$distance" ]
}

# A hollow block of 3D faces, 0.92 m wide, 1.515 m deep and 3.245 m high, with a floor across its
# middle.
mkdir -p "$work/model"
"$python" - "$work/model/block.dxf" <<'EOF'
import sys
import ezdxf

doc = ezdxf.new("R2000")
msp = doc.modelspace()
x0, x1, y0, y1, z0, z1 = -0.46, 0.46, 0, 1.515, -1.622, 1.623
corners = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
for a, b, c, d in [(0, 1, 3, 2), (4, 5, 7, 6), (0, 1, 5, 4), (2, 3, 7, 6), (0, 2, 6, 4), (1, 3, 7, 5)]:
    msp.add_3dface([corners[a], corners[b], corners[c], corners[d]])
msp.add_3dface([(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0)])
doc.saveas(sys.argv[1])
EOF
tag_file=$work/model/block.tag

(cd "$work/model" && exec "$viewer" -m n "$work/model/block.dxf") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts on the drawing" window_shown "Panoscope - $work/model/block.dxf" || cat "$work/err.txt"
settle
xdotool mousemove --sync 450 300
settle
shot 01-start

asking_keyin "fit"
click 450 300
shot 02-fitted
check "fit changes the main view" main_differs 01-start 02-fitted
check "the near plane stands before the target" near_before_target

# A click in the main view, then a short step forward.
click 450 300
north=$(view_value eye 2)
xdotool keydown KP_Up
sleep 0.5
xdotool keyup KP_Up
xdotool mousemove --sync 450 700
settle
shot 03-walked
walked() { [ "$(view_value eye 2)" -gt "$north" ]; }
check "the eye walks north" walked
check "the near plane still stands before the target" near_before_target

asking_keyin "place tag2"
click 500 500
click 300 250
xdotool type --delay 40 "Fitted"
accept_text
wait_file "$tag_file"
xdotool mousemove --sync 450 950
settle
shot 04-tagged
check "the tag is kept" grep -q "^tag{1 1 0 " "$tag_file"
check "the tag is drawn in the main view" main_differs 03-walked 04-tagged

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
