#!/bin/bash
# A display set naming another, defined by clicks in "define display set" on the sample plant under
# Xvfb, and a cycle of two sets naming each other.
#
# Set 9 (FIND Level 11) is defined, then the sample's set 2 is overwritten by FIND Display Set Nine.
# At exit the display-set file holds its line, and its association gives both sets the elements of
# level 11 that a brute-force reading of the plant (pn-dump --elements) finds. A restart with every
# design file touched evaluates the sets again, set 9 before set 2 which names it. Set 9 then made
# to name set 2 is reported as a cycle, in a box and at the next start. Screenshots go to the
# fourth argument.
set -u
viewer=$1
sample=$2
dump=$3
shots=${4:-$(mktemp -d)}
# The display, the settings in the test's own folder and the sample plant in $plant.
source "$(dirname "$0")/display_set_forms.sh" 150 159
"$dump" --elements "$plant/plant.dgn" >"$work/elements.txt" 2>/dev/null
dst=$plant/plant.dst
x=$(line_x 0)

# ---- first run: set 9, and set 2 naming it ----------------------------------------------------------
# The list of sets is sorted by name: Nine, Piping without valves, Process lines, Structure,
# Utility lines (set 2 until it is renamed Two), Valves.
start_viewer_in "$plant"
keyin "define display set"
shot 01-define-form
first_line_level 10
set_name_and_id Nine 9
click $accept
keyin "define display set"
clear_definition
y=$(line_y 0)
click $area_free; row $x $y 0
row "$(after $x FIND)" $y 4                                     # Display Set
rows "$(after "$(after $x FIND)" "Display Set")" $y -21 0           # Nine: the first
set_name_and_id Two 2 Escape                                    # No: set 2 is not loaded
shot 02-two
click $accept
shot 03-overwrite-question
key Return                                                      # Yes: set 2 is overwritten
check "the overwrite question is asked" differ 02-two 03-overwrite-question 600x200+300+300
exit_viewer

check "the file holds set 2 naming set 9" test "$(set_lines "$dst" 2)" = "FIND Display Set Nine"
check "set 9 has level 11" same_members 9 "level == 11"
check "set 2 has set 9's members" same_members 2 "level == 11"

# ---- second run: every file evaluated again, set 9 before set 2 -------------------------------------
touch "$plant"/*.dgn
start_viewer_in "$plant"
exit_viewer
check "after a new evaluation set 2 still has set 9's members" same_members 2 "level == 11"

# ---- third run: set 9 made to name set 2 ------------------------------------------------------------
start_viewer_in "$plant"
keyin "define display set"
click $id_field
xdotool key End BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 30 "9"; key Return
key Return                                                      # Yes: set 9 is loaded
y=$(line_y 0)
click $edit_mode
click $(($(after $x FIND) + 5)) $((y + 7))                      # its criterion word
row "$(after $x FIND)" $y 4                                     # Display Set
rows "$(after "$(after $x FIND)" "Display Set")" $y -21 4           # Two
shot 04-nine-names-two
click $accept
key Return                                                      # Yes: update set 9
shot 05-cycle
check "the cycle is reported in a box" differ 04-nine-names-two 05-cycle 500x160+390+400
key Return
exit_viewer
check "set 9 names set 2" test "$(set_lines "$dst" 9)" = "FIND Display Set Two"

# ---- fourth run: the cycle at start-up --------------------------------------------------------------
touch "$plant"/*.dgn
start_viewer_in "$plant" -l "$work/start.log"
key Return                                                      # the cycle's box
check "the start reports the cycle" grep -q "Error - Display Set Definitions are Cyclic" "$work/start.log"
check "and names its sets" grep -q "  Cycle in Display Set ids:" "$work/start.log"
exit_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
