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

# The program centres these forms on its screen (1280 by 1024 here): the saved-views form (600 by
# 560) at 170, 156, the edit form (570 by 680) 15 pixels right of that and 40 higher. A form is taken
# to be shown when a screenshot has the forms' grey between its title and its first box.
grey_at() {  # grey_at PNG X Y
    [ "$(convert "$1" -format "%[pixel:p{$2,$3}]" info:)" = "srgb(187,187,187)" ]
}
click_in_form() {  # click_in_form X Y: a click at form coordinates of the form found last
    xdotool mousemove --sync $((fx + $1)) $((fy + $2)) click 1
    settle
}
form_shown() {  # form_shown NAME: the shot NAME has the grey of the form at fx, fy
    snap "$1"
    grey_at "$shots/$1.png" $((fx + 300)) $((fy + 40))
}
show_form() {  # show_form NAME X Y: waits for the form at X, Y, then takes it as found
    fx=$2 fy=$3
    wait_until "the form of $1 at $2, $3" "$wait_limit" form_shown "$1"
}
# gone_at X Y: the screen no longer has the forms' grey there (a form has closed)
grey_gone() { ! grey_at "$work/gone.png" "$1" "$2"; }
screen_grey_gone() { snap_to "$work/gone.png" && grey_gone "$@"; }
gone_at() { wait_until "a form to close at $1, $2" "$wait_limit" screen_grey_gone "$1" "$2"; }
snap_to() { xwd -root -silent | convert xwd:- "$1"; }
snap() { snap_to "$shots/$1.png"; }
keyin() { type_keyin "$1"; }
# type_keys TEXT: typed into the field at form coordinates X Y, which echoes it
type_keys() { changes "200x20+$((fx + $2 - 100))+$((fy + $3 - 10))" xdotool type --delay 40 "$1"; }
key() { xdotool key "$1"; settle; }
# The model in the main view, below where other forms may be placed.
main_view() { convert "$1" -crop 860x500+20+300 +repage "$2"; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
pvf=$work/plant/plant.pvf
cp "$pvf" "$work/sample.pvf"   # the sample's own groups, with its tour, for the third run
rm -f "$pvf"

# First run: the starting view is added under the name "Entrance".
start_viewer_in "$work/plant"
snap 01-start
main_view "$shots/01-start.png" "$work/saved.png"
keyin "view operations"
check "the saved-views form opens" show_form 02-view-operations 170 156
click_in_form 438 313          # Add...
check "the add form opens" show_form 03-add-form 185 116
click_in_form 200 73           # the name field
type_keys "Entrance" 200 73
key Return
xdotool key Return             # accepts the added view
check "the add form closes" gone_at $((fx + 300)) $((fy + 640))
settle
pvf_before=$(file_stamp "$pvf")
xdotool key Return             # closes the saved-views form, which writes the view file
check "the view file is written" wait_file_changed "$pvf" "$pvf_before"
settle
snap 03-view-added
check "the view file is not empty" test -s "$pvf"
check "it holds the group" grep -q "^0 Default" "$pvf"
check "it holds the view" grep -q "^Entrance" "$pvf"
check "the view has its eye" grep -q "^eye .* N .* E .* El\." "$pvf"
cp "$pvf" "$work/after-save.pvf"
keyin "exit"
key Return                     # answers the exit question
check "the first run ends with 0" ended_with 0

# Second run: the main view is changed, then the saved view is recalled from the form.
start_viewer_in "$work/plant"
cp "$pvf" "$work/before-recall.pvf"
# The main view's own settings form widens the cone angle to 60 degrees.
keyin "edit main"
check "the main view settings open" show_form 05-main-settings 185 116
click_in_form 320 349          # the cone angle
type_keys "60" 320 349
key Return
xdotool key Return             # accepts the settings, which are applied to the main view
check "the main view settings close" gone_at $((fx + 300)) $((fy + 640))
settle
snap 05-moved
main_view "$shots/05-moved.png" "$work/moved.png"
differs() { compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1; }  # differs A B: pixels that differ
moved=$(differs "$work/saved.png" "$work/moved.png")
check "the main view has changed" test "$moved" -gt 1000
keyin "view operations"
check "the saved-views form opens again" show_form 06-listed 170 156
click_in_form 150 235          # the first row of the list
xdotool mousemove --sync $((fx + 438)) $((fy + 239)) click 1   # Recall View, which closes the form
check "the recall closes the form" gone_at $((fx + 300)) $((fy + 40))
settle
snap 07-recalled
main_view "$shots/07-recalled.png" "$work/recalled.png"
# The saved eye and centre are whole design units and the cone angle comes back through its tangent,
# so lines may move by a pixel: the recalled view must lie far closer to the saved one than the
# changed view did.
check "the recall puts the saved view back" test "$(differs "$work/saved.png" "$work/recalled.png")" -lt $((moved / 4))
check "the recall leaves the view file alone" cmp -s "$work/before-recall.pvf" "$pvf"
check "the group and view survive the restart" grep -q "^Entrance" "$pvf"
keyin "exit"
key Return                     # answers the exit question
check "the second run ends with 0" ended_with 0

# Third run, on the sample's own view file: the tour plays, and its group is exported to the view
# and animation file.
cp "$work/sample.pvf" "$pvf"
start_viewer_in "$work/plant"
keyin "frame show motion"
snap 08-before-tour
main_view "$shots/08-before-tour.png" "$work/tour0.png"
# The animation form is centred on the screen: its Run button.
xdotool mousemove --sync 340 500 click 1
xdotool mousemove 450 300      # out of the way of the main view's middle
# tour_moved NAME: a shot NAME whose main view differs from the one shot last in more than 1000 pixels
tour_last=$work/tour0.png
tour_moved() {
    snap "$1"
    main_view "$shots/$1.png" "$work/$1.png"
    [ "$(differs "$tour_last" "$work/$1.png")" -gt 1000 ] || return 1
    tour_last=$work/$1.png
}
check "the tour starts" wait_until "the tour to move the main view" "$wait_limit" tour_moved 08-tour-early
check "the tour moves the main view" wait_until "the tour to move on" "$wait_limit" tour_moved 09-tour-later
key Escape                     # stops the tour
keyin "view operations"
check "the saved-views form opens for the export" show_form 10-before-export 170 156
vfa=$work/plant/plant.vfa
vfa_before=$(file_stamp "$vfa")
click_in_form 298 106          # RLW...
snap 11-export-form
# The export form is centred too: its keyframe group list, the row "Plant tour", then accept.
xdotool mousemove --sync 693 503 click 1
settle
xdotool mousemove --sync 450 540 click 1
settle
xdotool mousemove --sync 695 235 click 1
settle
click_in_form 530 519          # Close
check "the export writes the view and animation file" wait_file_changed "$vfa" "$vfa_before"
check "the view and animation file is not empty" test -s "$vfa"
check "it holds the tour's keyframes" grep -q "^Name = stop 1$" "$vfa"
check "and the design data of the files" grep -q "^DGN = piping.dgn$" "$vfa"
keyin "exit"
key Return
check "the third run ends with 0" ended_with 0

# Fourth run without the view file: the exported group comes back from the view and animation file.
rm -f "$pvf"
start_viewer_in "$work/plant"
check "a new view file is written at the start" wait_file "$pvf"
check "it holds the exported keyframes" grep -q "^stop 1$" "$pvf"
check "with their frame numbers" grep -q "^num 41$" "$pvf"
keyin "exit"
key Return
check "the fourth run ends with 0" ended_with 0

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
