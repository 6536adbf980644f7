#!/bin/bash
# Tags in the plan and elevation views of the sample plant under Xvfb: two tags are placed, the main
# view walks a step, and a found tag is browsed; after each the plan and elevation views show what
# they show once every view is drawn again (tag display switched off and on). A tag drawn only over
# a view's picture would be lost when the view cone is drawn again over the picture the view keeps.
# Screenshots go to the third argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

keyin() { type_keyin "$1"; }
# asking_keyin LINE: a key-in that goes on to ask for input, so that the key-in field does not empty.
asking_keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
click() { xdotool mousemove --sync "$1" "$2" click 1; settle; }
accept_text() { click 1233 852; }
# The plan and elevation views' pictures on the 1280 by 1024 screen.
plan=316x280+957+40
elevation=316x280+957+522
crop() { convert "$shots/$1.png" -crop "$2" +repage "$work/$1-$3.png"; }
# same_views A B: the plan and elevation views of two screenshots differ in a few pixels at most.
same_views() {
    local view region n
    for view in plan elevation; do
        region=${!view}
        crop "$1" "$region" "$view" && crop "$2" "$region" "$view" || return 1
        n=$(compare -metric AE -fuzz 10% "$work/$1-$view.png" "$work/$2-$view.png" null: 2>&1)
        echo "$view view: $n pixels differ between $1 and $2"
        [ "${n%%.*}" -le 40 ] || return 1
    done
}
# redrawn NAME: every view drawn again, then a screenshot.
redrawn() {
    keyin "tags off"
    keyin "tags on"
    shot "$1"
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
start_viewer_in "$work/plant"
shot 01-start

asking_keyin "place tag2"
click 300 500
click 250 250
xdotool type --delay 40 "Valve V-7"
accept_text
asking_keyin "place tag"
click 600 300
xdotool type --delay 40 "Second"
accept_text
xdotool mousemove --sync 450 700
settle
shot 02-placed
views_differ() { ! same_views "$@" >/dev/null; }
check "the tags are drawn in the plan and elevation views" views_differ 01-start 02-placed
redrawn 03-placed-redrawn
check "placed tags stay in the plan and elevation views" same_views 02-placed 03-placed-redrawn

# A step forward: the view cone is drawn again over the plan and elevation views.
xdotool mousemove --sync 450 300
xdotool keydown KP_8
sleep 0.5
xdotool keyup KP_8
xdotool key Escape
xdotool mousemove --sync 450 700
settle
shot 04-walked
redrawn 05-walked-redrawn
check "a step of the main view leaves the tags in the other views" same_views 04-walked 05-walked-redrawn

# The first tag found by its text and shown: the main view goes back to the tag's view.
asking_keyin "find tag"
xdotool type --delay 40 "V?7"
xdotool key Return
settle
xdotool mousemove --sync 450 700
settle
shot 06-found
click 1260 359 # the browse's accept button
redrawn 07-found-redrawn
check "a found tag leaves the tags in the other views" same_views 06-found 07-found-redrawn

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
