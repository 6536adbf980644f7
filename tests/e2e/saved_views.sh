#!/bin/bash
# Saved views on the sample plant under Xvfb: the current view is added in the saved-views form and
# written to the view file when the form closes; after a restart the form lists it, recalling it
# closes the form, puts the main view back as it was saved and leaves the view file as it was. A
# third run plays the tour and exports its group; a fourth, without the view file, reads it back.
# Screenshots go to the third argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v xwd >/dev/null || missing_tool xwd
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-61}" "${PN_E2E_LAST_DISPLAY:-69}"
export HOME=$work XDG_CONFIG_HOME=$work

window_shown() {  # window_shown NAME: waits up to 30 s for a visible window of that exact name
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
ended_with() {  # ended_with CODE: the viewer ends within 20 s with that exit code
    for _ in $(seq 200); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            local code=$?
            program_pid=""
            [ "$code" = "$1" ] && return 0
            echo "exit code $code, expected $1"
            return 1
        fi
        sleep 0.1
    done
    return 1
}
# The program centres these forms on its screen (1280 by 1024 here): the saved-views form (600 by
# 560) at 170, 156, the edit form (570 by 680) 15 pixels right of that and 40 higher. A form is taken
# to be shown when a screenshot has the forms' grey between its title and its first box.
grey_at() {  # grey_at PNG X Y
    [ "$(convert "$1" -format "%[pixel:p{$2,$3}]" info:)" = "srgb(187,187,187)" ]
}
click_in_form() {  # click_in_form X Y: a click at form coordinates of the form found last
    xdotool mousemove $((fx + $1)) $((fy + $2)) click 1
    sleep 1
}
show_form() {  # show_form NAME X Y: waits up to 20 s for the form at X, Y, then takes it as found
    fx=$2 fy=$3
    for _ in $(seq 40); do
        sleep 0.5
        snap "$1"
        grey_at "$shots/$1.png" $((fx + 300)) $((fy + 40)) && return 0
    done
    return 1
}
snap() { xwd -root -silent | convert xwd:- "$shots/$1.png"; }
keyin() { xdotool type --delay 20 "$1"; xdotool key Return; }
type_keys() { xdotool type --delay 40 "$1"; }
key() { xdotool key "$1"; }
# The model in the main view, below where other forms may be placed.
main_view() { convert "$1" -crop 860x500+20+300 +repage "$2"; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
pvf=$work/plant/plant.pvf
cp "$pvf" "$work/sample.pvf"   # the sample's own groups, with its tour, for the third run
rm -f "$pvf"

# First run: the starting view is added under the name "Entrance".
(cd "$work" && exec "$viewer" "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
# Input given while the plant is still being drawn can be lost: the viewer gets time to settle.
sleep 8
snap 01-start
main_view "$shots/01-start.png" "$work/saved.png"
keyin "view operations"
check "the saved-views form opens" show_form 02-view-operations 170 156
click_in_form 438 313          # Add...
check "the add form opens" show_form 03-add-form 185 116
click_in_form 200 73           # the name field
type_keys "Entrance"
sleep 1
key Return
sleep 1
key Return                     # accepts the added view
sleep 1
key Return                     # closes the saved-views form, which writes the view file
sleep 1
snap 03-view-added
sleep 2
check "the view file is written" test -s "$pvf"
check "it holds the group" grep -q "^0 Default" "$pvf"
check "it holds the view" grep -q "^Entrance" "$pvf"
check "the view has its eye" grep -q "^eye .* N .* E .* El\." "$pvf"
cp "$pvf" "$work/after-save.pvf"
keyin "exit"
sleep 2
key Return                     # answers the exit question
check "the first run ends with 0" ended_with 0

# Second run: the main view is changed, then the saved view is recalled from the form.
(cd "$work" && exec "$viewer" "$work/plant/plant.dgn") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "the viewer starts again" window_shown "Panoscope - $work/plant/plant.dgn"
sleep 8
cp "$pvf" "$work/before-recall.pvf"
# The main view's own settings form widens the cone angle to 60 degrees.
keyin "edit main"
check "the main view settings open" show_form 05-main-settings 185 116
click_in_form 320 349          # the cone angle
type_keys "60"
sleep 1
key Return
sleep 1
key Return                     # accepts the settings, which are applied to the main view
sleep 3
snap 05-moved
main_view "$shots/05-moved.png" "$work/moved.png"
differs() { compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1; }  # differs A B: pixels that differ
moved=$(differs "$work/saved.png" "$work/moved.png")
check "the main view has changed" test "$moved" -gt 1000
keyin "view operations"
check "the saved-views form opens again" show_form 06-listed 170 156
click_in_form 150 235          # the first row of the list
click_in_form 438 239          # Recall View
sleep 3
snap 07-recalled
main_view "$shots/07-recalled.png" "$work/recalled.png"
# The saved eye and centre are whole design units and the cone angle comes back through its tangent,
# so lines may move by a pixel: the recalled view must lie far closer to the saved one than the
# changed view did.
check "the recall puts the saved view back" test "$(differs "$work/saved.png" "$work/recalled.png")" -lt $((moved / 4))
check "the recall leaves the view file alone" cmp -s "$work/before-recall.pvf" "$pvf"
check "the group and view survive the restart" grep -q "^Entrance" "$pvf"
keyin "exit"
sleep 2
key Return                     # answers the exit question
check "the second run ends with 0" ended_with 0

# Third run, on the sample's own view file: the tour plays, and its group is exported to the view
# and animation file.
cp "$work/sample.pvf" "$pvf"
(cd "$work" && exec "$viewer" "$work/plant/plant.dgn") >"$work/out3.txt" 2>"$work/err3.txt" &
program_pid=$!
check "the viewer starts a third time" window_shown "Panoscope - $work/plant/plant.dgn"
sleep 8
keyin "frame show motion"
sleep 2
# The animation form is centred on the screen: its Run button.
xdotool mousemove 340 500 click 1
xdotool mousemove 450 300      # out of the way of the main view's middle
sleep 2
snap 08-tour-early
sleep 3
snap 09-tour-later
main_view "$shots/08-tour-early.png" "$work/tour1.png"
main_view "$shots/09-tour-later.png" "$work/tour2.png"
check "the tour moves the main view" test "$(differs "$work/tour1.png" "$work/tour2.png")" -gt 1000
key Escape                     # stops the tour
sleep 2
keyin "view operations"
check "the saved-views form opens for the export" show_form 10-before-export 170 156
click_in_form 298 106          # RLW...
sleep 1
snap 11-export-form
# The export form is centred too: its keyframe group list, the row "Plant tour", then accept.
xdotool mousemove 693 503 click 1
sleep 1
xdotool mousemove 450 540 click 1
sleep 1
xdotool mousemove 695 235 click 1
sleep 2
click_in_form 530 519          # Close
sleep 1
vfa=$work/plant/plant.vfa
check "the export writes the view and animation file" test -s "$vfa"
check "it holds the tour's keyframes" grep -q "^Name = stop 1$" "$vfa"
check "and the design data of the files" grep -q "^DGN = piping.dgn$" "$vfa"
keyin "exit"
sleep 2
key Return
check "the third run ends with 0" ended_with 0

# Fourth run without the view file: the exported group comes back from the view and animation file.
rm -f "$pvf"
(cd "$work" && exec "$viewer" "$work/plant/plant.dgn") >"$work/out4.txt" 2>"$work/err4.txt" &
program_pid=$!
check "the viewer starts without its view file" window_shown "Panoscope - $work/plant/plant.dgn"
sleep 8
check "a new view file is written at the start" test -s "$pvf"
check "it holds the exported keyframes" grep -q "^stop 1$" "$pvf"
check "with their frame numbers" grep -q "^num 41$" "$pvf"
keyin "exit"
sleep 2
key Return
check "the fourth run ends with 0" ended_with 0

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
