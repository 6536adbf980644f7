#!/bin/bash
# Materials on the sample plant under Xvfb: "edit material" opens the assign form, a palette name
# typed into its palette field lists that palette's materials, and "process green" assigned to colour
# 7 of every level of equipment.dgn turns the vessels green over the rest of the kept picture. The material file then
# begins "RL_AS--0", holds the assignment and ends "end"; a restart draws the vessels green again.
# Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

# Screen boxes of the default 1280 x 1024 layout: the vessel C-101 and the main view; then the
# assign form's gadgets.
vessel=45x140+150+440 main_box=900x900+20+50
palette_field="200 254" third_material="152 339" colour_7="469 380" all_levels="573 606"
equipment_file="702 273" ok_button="590 684"
# A cell that holds no element: colour 18 of level 19 of civil.dgn.
colour_18="475 578" level_19="564 578" civil_file="684 254"

keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
click_at() { xdotool mousemove --sync $1 $2; xdotool click 1; settle; }
# green BOX SHOT: the number of pixels of the box in which green stands out.
green() {
    convert "$shots/$2.png" -crop "$1" +repage -fx "(g>r+0.12&&g>b+0.12)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:
}
greenish() { [ "$(green "$2" "$1")" -gt 300 ]; }
changed() {  # changed A B BOX: pixels of the box that differ between two screenshots
    compare -metric AE -extract "$3" "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1
}
not_greenish() { ! greenish "$@"; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
start_viewer_in "$work/plant"
shot 01-start
check "the vessel starts without green" not_greenish 01-start $vessel

keyin "edit material"
click_at $palette_field
xdotool type --delay 40 "plant.pal"
xdotool key Return
settle
# An assignment that changes no element leaves the picture the viewer drew while reading the files.
for at in "$third_material" "$colour_18" "$level_19" "$civil_file"; do click_at $at; done
click_at $ok_button
settle
xdotool mousemove 450 300
settle
shot 02-assigned-nothing
check "an assignment to an empty cell leaves the main view as it was" \
    test "$(changed 01-start 02-assigned-nothing $main_box)" -eq 0
stop_viewer
start_viewer_in "$work/plant"
keyin "edit material"
click_at $palette_field
xdotool type --delay 40 "plant.pal"
xdotool key Return
settle
shot 02-typed-palette
for at in "$third_material" "$colour_7" "$all_levels" "$equipment_file"; do click_at $at; done
mat=$work/plant/equipment.mat
before=$(file_stamp "$mat")
click_at $ok_button
wait_file_changed "$mat" "$before"
settle
shot 03-assigned
check "the vessel turns green" greenish 03-assigned $vessel
# A redraw of only the changed elements over a lost picture left nothing else in the view.
check "the rest of the plant stays drawn" test "$(changed 01-start 03-assigned $main_box)" -lt 2500

check "the material file begins RL_AS--0" test "$(head -1 "$mat" | tr -d '\r')" = RL_AS--0
check "the material file ends with end" test "$(tail -1 "$mat" | tr -d '\r')" = end
check "the assignment is stored" sh -c "tr -d '\r' <'$mat' | grep -A1 -x 'process green' | grep -qx ' 1 7'"

stop_viewer
start_viewer_in "$work/plant"
shot 04-restarted
check "a restart draws the vessel green again" greenish 04-restarted $vessel
stop_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
