#!/bin/bash
# The view commands on the sample plant under Xvfb: "zoom in" changes the main view, "center" moves
# it to a typed point, a double click at the main view's centre then locates the tank there and
# highlights it, "fit" shows the whole plant again, typed points are measured in the text window,
# a click in the plan view drags the main view's far clipping distance, and "set levels" hides the
# steel in the plan view only. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-31}" "${PN_E2E_LAST_DISPLAY:-39}"
export HOME=$work XDG_CONFIG_HOME=$work

# The default layout of a 1280 x 1024 screen: the main view on the left, plan and elevation views on
# the right (client areas, screen pixels).
main_box=900x900+20+50
plan_box=300x290+965+45
text_box=300x120+960+850
main_x=475 main_y=510
keyin() {  # keyin TEXT: types a key-in line and Return
    xdotool type --delay 20 "$1"
    xdotool key Return
    # The next prompt's box opens only when the command runs: keys typed before then are lost.
    settle
}
click_at() {  # click_at X Y BUTTON
    xdotool mousemove --sync "$1" "$2"
    xdotool click "$3"
    settle
}
unchanged() {  # unchanged A B BOX: the box of two screenshots is the same
    ! differs "$@"
}
differs() {  # differs A B BOX: the box of two screenshots differs in more than 200 pixels
    local n
    n=$(compare -metric AE -extract "$3" "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1)
    [ "${n%.*}" -gt 200 ]
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync 600 980
settle
shot 01-start

keyin "zoom in"
click_at $main_x $main_y 1
click_at $main_x $main_y 3
shot 02-zoomed
check "zoom in changes the main view" differs 01-start 02-zoomed $main_box

# A point on the front face of the tank T-302.
keyin "center"
keyin "51:29:5,59:90:5,3:693:9"
click_at $main_x $main_y 1
shot 04-centred
check "center moves the main view" differs 02-zoomed 04-centred $main_box

# A double click at the centre offers the tank under it: it is highlighted in every view.
keyin "center"
xdotool mousemove --sync $main_x $main_y
xdotool click --repeat 2 --delay 60 1
settle
shot 05-located
check "the located tank is highlighted in the main view" differs 04-centred 05-located $main_box
check "and in the plan view" differs 04-centred 05-located $plan_box
click_at $main_x $main_y 1
click_at $main_x $main_y 1
shot 06-accepted

keyin "fit"
click_at $main_x $main_y 1
shot 07-fitted
check "fit changes the centred main view" differs 06-accepted 07-fitted $main_box

# The measurement replaces the text window's contents (its figures are checked by the unit tests).
shot 10-before-measure
keyin "measure"
keyin "0,0,0"
keyin "+3,4,0"
shot 11-measured
click_at $main_x $main_y 3
click_at $main_x $main_y 3
check "the measurement is shown in the text window" differs 10-before-measure 11-measured $text_box

# A click in the plan view drags the main view's far clipping distance: the far edge of the cone
# follows the pointer until the next click.
shot 08-before-drag
click_at 1115 150 1
for y in 140 125 110 95 80; do
    xdotool mousemove --sync 1115 $y
    settle
done
shot 09-dragging
click_at 1115 80 1
check "the cone's far edge follows the pointer in the plan view" differs 08-before-drag 09-dragging $plan_box

# "set levels": every level of the steel file off in the plan view only. The form's place is found
# by what changed on the screen when it opened (below the captions, whose colours change too).
shot 14-before-levels
keyin "set levels"
shot 15-levels-form
form_at=$(compare "$shots/14-before-levels.png" "$shots/15-levels-form.png" -compose src \
          -highlight-color white -lowlight-color black - 2>/dev/null |
          convert - -crop 940x900+0+40 -trim -format "%X %Y" info: 2>/dev/null | tr -d '+')
read -r fx fy <<<"${form_at:-0 0}"
check "the levels form opens" test "$fx" -gt 0
form_click() { click_at $((fx + $1)) $((fy + $2)) 1; }
form_click 40 145   # steel.dgn, the fifth file by name
form_click 145 395  # All Off
form_click 550 73   # Main off
form_click 550 91   # Plan on
form_click 615 20   # accept
shot 16-levels-applied
check "the steel leaves the plan view" differs 14-before-levels 16-levels-applied $plan_box
check "the main view keeps it" unchanged 14-before-levels 16-levels-applied $main_box

# The exit question is a form of its own; Return answers yes.
shot 12-before-exit
keyin "exit"
shot 13-exit-question
check "exit asks the question" differs 12-before-exit 13-exit-question 1280x1000+0+0
xdotool key Return
ended=1
wait_until "the viewer to end" "$wait_limit" program_gone && ended=0
check "a confirmed exit ends the viewer" test "$ended" = 0
[ "$ended" = 0 ] && program_pid=""

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
