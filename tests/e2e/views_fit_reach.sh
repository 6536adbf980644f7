#!/bin/bash
# How far the view commands take the main view, under Xvfb. On the sample plant, "zoom out" and 60
# clicks near the main view's top-left corner carry the target towards a corner of the design
# space: the zoom stops while the plant is still in sight, with the eye and the target short of the
# edge, and the status field says why; "fit" then shows the plant again. On a DXF drawing written
# here with ezdxf, 13 upright faces spread over x = -596e6 .. 596e6 design units, an eye inside the
# design space cannot stand far enough back to see it whole through the viewer's cone: the start-up
# view and "fit" widen the cone, so that every face lies whole inside the main view's snapshot, and
# the fit's status field says so; walking back from the edge then stops and says why. Screenshots
# go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
api_client=$(realpath "$3")
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
source "$(dirname "$0")/main_view_checks.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-170}" "${PN_E2E_LAST_DISPLAY:-179}"
export HOME=$work XDG_CONFIG_HOME=$work

# The main view's centre and a point near its top-left corner on the 1280 by 1024 screen.
main_x=470 main_y=500
corner_x=40 corner_y=70
# status_field: the status field, the left half of the message strip's first row.
status_field() {
    local box w x y
    box=$(keyin_field) || return 1
    IFS='x+' read -r w _ x y <<<"$box"
    echo "$((w + 86 - 24))x14+$((x - w - 142 + 4))+$((y - 18))"
}
lit_pixels() {  # lit_pixels SHOT: the lit pixels of the main view's part of the screenshot
    convert "$shots/$1.png" -crop 936x940+6+36 +repage -threshold 5% -format "%[fx:int(mean*w*h)]" info:
}
# whole_in_snapshot FILE FACES: the snapshot shows FACES separate runs of lit columns, and the
# outermost are as wide as the widest: every face is inside the view, none cut by a side. (A fit
# lets the outermost points touch the sides.)
whole_in_snapshot() {
    local runs first last widest
    read -r runs first last widest < <(convert "$1" -threshold 10% -scale "$(identify -format %w "$1")x1!" \
        -threshold 0 -depth 8 gray:- | od -An -v -tu1 |
        awk '{ for (i = 1; i <= NF; ++i) v[n++] = $i }
             END { for (i = 0; i < n; ++i) {
                       if (v[i] > 0 && (i == 0 || v[i - 1] == 0)) w[++runs] = 0
                       if (v[i] > 0) ++w[runs]
                   }
                   for (r = 1; r <= runs; ++r) if (w[r] > widest) widest = w[r]
                   print runs + 0, w[1] + 0, w[runs] + 0, widest + 0 }')
    echo "$runs lit runs of columns, the outermost $first and $last wide, the widest $widest"
    [ "$runs" = "$2" ] && [ $((first * 10)) -ge $((widest * 9)) ] && [ $((last * 10)) -ge $((widest * 9)) ]
}
not() { ! "$@"; }
show_view() { "$api_client" get-view 0 2>/dev/null | grep -E '^(target|eye|cone) '; }
snapshot() { rm -f "$1"; "$api_client" snapshot "$1" >/dev/null 2>&1 && test -s "$1"; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync $main_x $main_y
settle
status_box=$(status_field)
echo "the status field at $status_box"
shot 01-start
check "the status field is blank at the start" field_blank "$status_box"

keyin "zoom out"
for _ in $(seq 60); do click $corner_x $corner_y; done
shot 02-corner-zoomed
show_view
check "the corner zoom leaves the eye short of the edge of the design space" unpinned eye
check "and the target" unpinned target
check "the plant is still in sight" test "$(lit_pixels 02-corner-zoomed)" -gt 0
check "the status field says why the zoom stopped" field_written "$status_box"
xdotool key Escape
settle
keyin "fit"
click $main_x $main_y
shot 03-fitted
check "fit shows the plant" test "$(lit_pixels 03-fitted)" -gt 500
check "its target lies in the plant" between "$(view_value target 2)" 0 900000

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""

mkdir -p "$work/wide"
"$python" - "$work/wide/wide.dxf" <<'EOF'
import sys
import ezdxf

doc = ezdxf.new("R2000")
msp = doc.modelspace()
for i in range(-6, 7):
    x = i * 96
    msp.add_3dface([(x - 20, 0, 0), (x + 20, 0, 0), (x + 20, 0, 60), (x - 20, 0, 60)])
doc.saveas(sys.argv[1])
EOF
(cd "$work/wide" && exec "$viewer" -m n "$work/wide/wide.dxf") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "the viewer starts on the wide drawing" window_shown "Panoscope - $work/wide/wide.dxf"
settle
xdotool mousemove --sync 600 980
settle
shot 04-wide-start
show_view
check "the start-up view's eye stands inside the design space" inside eye
check "the start-up view shows the whole drawing" snapshot "$work/start.bmp"
check "every face inside the main view, none cut at its sides" whole_in_snapshot "$work/start.bmp" 13
cp "$work/start.bmp" "$shots/04-wide-start-snapshot.bmp"
# Back to the viewer's usual cone the drawing runs off both sides; a fit widens the cone again.
keyin "viewcone"
keyin "19"
check "a cone of 19 degrees" snapshot "$work/narrow.bmp"
check "cuts the drawing at the sides" not whole_in_snapshot "$work/narrow.bmp" 13
keyin "fit"
click $main_x $main_y
shot 05-wide-fitted
show_view
check "the fit's eye stands inside the design space" inside eye
# The fit's redraw clears the status field (of the snapshot's report too): what it shows then is
# the fit's own.
check "the status field says the cone was widened" field_written "$status_box"
# The fitted eye stands on the edge of the space: walking back stops there, and says so.
said=$(region_sum "$status_box")
back=$(view_value eye 2)
xdotool keydown KP_2
sleep 0.6
xdotool keyup KP_2
settle
shot 06-walked-back
check "walking back leaves the eye on the edge" test "$(view_value eye 2)" = "$back"
check "and the status field says why" region_differs "$status_box" "$said"
check "the fitted view" snapshot "$work/fitted.bmp"
check "shows every face inside the main view, none cut at its sides" whole_in_snapshot "$work/fitted.bmp" 13
cp "$work/fitted.bmp" "$shots/05-wide-fitted-snapshot.bmp"

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
