#!/bin/bash
# The view commands at the edge of the design space and the keys they share with the key-in line,
# under Xvfb. On the sample plant: "zoom out" and clicks at the main view's centre double the
# distance until the eye would leave the 32-bit design space, where the distance is held; the key-in
# prompt stays open while the zoom repeats, and "fit" typed there ends the zoom and fits the plant
# with its target in the plant; "zoom in" then halves the distance in front of the plant; Esc ends
# the zoom. In the position form's step field End and Backspace clear the field and the typed step
# takes its place; after Return keypad 8 walks instead of typing into the field. Then a DXF drawing
# (written here with ezdxf) too wide for an eye inside the design space to see it whole: the start-up
# view and "fit" bring the eye into the space, and a zoom then halves the distance. Screenshots go to the fourth
# argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
api_client=$(realpath "$3")
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
source "$(dirname "$0")/main_view_checks.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-160}" "${PN_E2E_LAST_DISPLAY:-169}"
export HOME=$work XDG_CONFIG_HOME=$work

# The main view's centre and the key-in field's prompt on the 1280 by 1024 screen.
main_x=470 main_y=500
prompt_box=60x18+640+1005
same() {  # same A B BOX: the box of two screenshots differs in fewer than 20 pixels
    local n
    n=$(compare -metric AE -extract "$3" "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1)
    [ "${n%.*}" -lt 20 ]
}
main_drawn() {  # main_drawn SHOT: the main view shows more than a few hundred lit pixels
    local n
    n=$(convert "$shots/$1.png" -crop 880x880+30+60 +repage -threshold 10% -format "%[fx:int(mean*w*h)]" info:)
    echo "$n lit pixels in the main view"
    [ "$n" -gt 500 ]
}
distance() {
    "$api_client" get-view 0 2>/dev/null | awk '
        $1 == "target" { tx = $2; ty = $3; tz = $4 } $1 == "eye" { ex = $2; ey = $3; ez = $4 }
        END { printf "%.0f", sqrt((tx - ex)^2 + (ty - ey)^2 + (tz - ez)^2) }'
}
# halved BEFORE AFTER: the second distance is half the first, within a hundredth.
halved() {
    echo "distance $1, then $2"
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > 0 && b > 0.495 * a && b < 0.505 * a) }'
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync $main_x $main_y
settle
shot 01-start

keyin "zoom out"
shot 02-zoom-waits
check "the key-in prompt stays open while the zoom waits" same 01-start 02-zoom-waits $prompt_box
for _ in $(seq 14); do click $main_x $main_y; done
shot 03-zoomed-out
check "the eye stays inside the design space" unpinned eye
check "so does the target" unpinned target
far=$(distance)
check "the distance was held at the edge, not shortened" between "$far" 1.5e9 2.2e9

keyin "fit"
click $main_x $main_y
shot 04-fitted
check "fit typed while the zoom waits shows the plant" main_drawn 04-fitted
check "its target lies in the plant" between "$(view_value target 2)" 0 900000
check "and its eye in front of it" between "$(view_value eye 2)" -2e8 0
before=$(distance)
keyin "zoom in"
click $main_x $main_y
shot 05-zoomed-in
check "zoom in halves the distance" halved "$before" "$(distance)"
check "and leaves the eye in front of the plant" between "$(view_value eye 2)" -2e8 0
check "the zoomed plant is drawn" main_drawn 05-zoomed-in
xdotool key Escape
settle
check "Esc ends the zoom" viewer_idle

# The position form's step field at the right of the position form's second row.
click 1130 375
shot 06-step-field
xdotool key End
for _ in $(seq 20); do xdotool key BackSpace; done
xdotool type --delay 40 "20"
settle
shot 07-step-typed
xdotool key Return
settle
shot 08-step-entered
check "Return gives the key-in prompt back" same 01-start 08-step-entered $prompt_box
north=$(view_value eye 2)
xdotool keydown KP_8
sleep 0.6
xdotool keyup KP_8
settle
shot 09-walked
check "keypad 8 then walks" test "$(view_value eye 2)" -gt "$north"

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""

# A drawing 2000 units wide (2e9 design units) and shallow: with the viewer's cone only an eye far
# beyond the design space sees it whole.
mkdir -p "$work/wide"
"$python" - "$work/wide/wide.dxf" <<'EOF'
import sys
import ezdxf

doc = ezdxf.new("R2000")
msp = doc.modelspace()
for x in range(-1000, 1001, 100):
    msp.add_3dface([(x, 0, 0), (x + 50, 0, 0), (x + 50, 0, 40), (x, 0, 40)])
msp.add_line((-1000, 0, 0), (1000, 0, 0))
doc.saveas(sys.argv[1])
EOF
(cd "$work/wide" && exec "$viewer" -m n "$work/wide/wide.dxf") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "the viewer starts on the wide drawing" window_shown "Panoscope - $work/wide/wide.dxf"
settle
xdotool mousemove --sync 600 980
settle
shot 10-wide-start
# The start-up view of the design range stands inside the space too: its eye comes to the edge,
# looking the same way, and a zoom about its target halves the distance it reports.
check "the start-up view's target lies inside the design space" unpinned target
check "the start-up view is drawn" main_drawn 10-wide-start
before=$(distance)
keyin "zoom in"
click $main_x $main_y
xdotool key Escape
settle
shot 10-wide-start-zoomed
check "the start-up eye was inside the space: a zoom halves its distance" halved "$before" "$(distance)"
keyin "fit"
click $main_x $main_y
shot 11-wide-fitted
check "the fitted drawing is drawn" main_drawn 11-wide-fitted
check "the fit's target lies inside the design space" unpinned target
before=$(distance)
keyin "zoom in"
click $main_x $main_y
xdotool key Escape
settle
shot 12-wide-zoomed
check "the eye was inside the space: a zoom halves its distance" halved "$before" "$(distance)"

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
