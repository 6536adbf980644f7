#!/bin/bash
# Display-set materials on the sample plant under Xvfb. The sample's set 5 "Piping without valves"
# holds the process lines of set 1 and the utility lines. In the manipulation form a click on each
# set's colour cell opens the assign form: set 5 gets "process green" and set 1 "tank white" from
# plant.pal. The process lines, in both coloured sets, show set 1's white; once set 1 is deleted
# in the define form they show set 5's green. The display-set file holds set 5's material after
# the exit, and a restart that loads the manipulations draws them green again. Screenshots go to
# the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

# Screen places of the default 1280 x 1024 layout: the pipe rack in the main view; the colour cells
# of the manipulation form's rows (sorted by name: 5, 1, 4, 2, 3) and its accept button; the assign
# form's palette field, its material rows (concrete, galvanised steel, process green, tank white)
# and its accept button; the define form's Delete and cancel buttons, and in its list of sets to
# delete (sorted by name: 5, 1, ...) the id of set 1 and the accept button; the main view's caption.
rack=860x60+40+490
set_5_colour="650 254" set_1_colour="650 268" manip_accept="766 204"
palette_field="413 309" process_green="345 394" tank_white="345 412" assign_accept="645 200"
delete_sets="651 181" define_cancel="705 181" delete_set_1="280 319" delete_accept="666 249"
main_caption="470 46"

keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
click_at() { xdotool mousemove --sync $1 $2; xdotool click 1; settle; }
# white SHOT: the pixels of the rack that are near white.
white() {
    convert "$shots/$1.png" -crop "$rack" +repage -fx "(r>0.75&&g>0.75&&b>0.7)?1:0" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
# green SHOT: the pixels of the rack in which green stands out.
green() {
    convert "$shots/$1.png" -crop "$rack" +repage -fx "(g>r+0.12&&g>b+0.12)?1:0" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
whiter() { [ "$(white "$2")" -gt $(($(white "$1") + 400)) ]; }
greener() { [ "$(green "$2")" -gt $(($(green "$1") + 400)) ]; }
start_viewer() {
    (cd "$work/plant" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn" || cat "$work/err.txt"
    settle
    xdotool mousemove --sync 450 300
    settle
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
start_viewer
shot 01-start

keyin "manipulate display set"
click_at $set_5_colour
click_at $palette_field
xdotool type --delay 40 "plant.pal"
xdotool key Return
settle
click_at $process_green
shot 02-assign-form
click_at $assign_accept
click_at $set_1_colour
click_at $tank_white
click_at $assign_accept
# Shown again after the assign form, the manipulation form stays above the main view when the
# view's caption is clicked.
manip_area=560x300+180+230
before_click=$(region_sum $manip_area)
click_at $main_caption
check "the manipulation form stays above the clicked main view" [ "$(region_sum $manip_area)" = "$before_click" ]
shot 03-manipulation-form
click_at $manip_accept
shot 04-coloured
check "the process lines show set 1's white over set 5's green" whiter 01-start 04-coloured

keyin "define display set"
click_at $delete_sets
click_at $delete_set_1
shot 05-set-1-chosen
click_at $delete_accept
click_at $define_cancel
shot 06-set-1-deleted
check "once set 1 is deleted the process lines show set 5's green" greener 04-coloured 06-set-1-deleted
check "and no longer its white" whiter 06-set-1-deleted 04-coloured

keyin "exit"
xdotool key Return # answers the exit question
check "the viewer ends with 0" ended_with 0
dst=$work/plant/plant.dst
check "set 1 is gone from the file" sh -c "! tr -d '\r' <'$dst' | grep -qx ' 1 Process lines'"
check "set 5 keeps process green" sh -c "tr -d '\r' <'$dst' | grep -A3 -x '<Material>' | grep -qx ' material process green'"
check "tank white is gone with set 1" sh -c "! tr -d '\r' <'$dst' | grep -qx ' material tank white'"

start_viewer
shot 07-restarted
check "a restart draws the process lines green again" greener 04-coloured 07-restarted
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
