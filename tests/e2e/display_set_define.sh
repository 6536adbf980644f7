#!/bin/bash
# Display sets defined by clicks in "define display set" on the sample plant under Xvfb.
#
# Two sets are built word by word from the pop-up lists: FIND Level 10 / ADD Color 5 / THROW AWAY
# Color 1; and a KEEP ONLY block around "Data ANY_NAME >= 10" and ADD Color 2. At exit the
# display-set file holds their lines, and its association gives each set the elements that a
# brute-force reading of the plant (pn-dump --elements) says it must have, also after a restart
# with every design file touched evaluates the sets again. Screenshots go to the fourth argument.
set -u
viewer=$1
sample=$2
dump=$3
shots=${4:-$(mktemp -d)}
# The display, the settings in the test's own folder and the sample plant in $plant.
source "$(dirname "$0")/display_set_forms.sh" 140 149
"$dump" --elements "$plant/plant.dgn" >"$work/elements.txt" 2>/dev/null
dst=$plant/plant.dst

# ---- first run: two sets built by clicks -----------------------------------------------------------
start_viewer_in "$plant"
keyin "define display set"
shot 01-define-form

# FIND Level 10 / ADD Color 5 / THROW AWAY Color 1 as set 12.
first_line_level 9                                              # 10
x=$(line_x 0); y=$(line_y 1)
click $area_free; row $x $y 0                                   # ADD
row "$(after $x ADD)" $y 3                                      # Color
rows "$(after "$(after $x ADD)" Color)" $y 5 5                    # 5
y=$(line_y 2)
click $area_free; row $x $y 3                                   # THROW AWAY
row "$(after $x "THROW AWAY")" $y 3                             # Color
rows "$(after "$(after $x "THROW AWAY")" Color)" $y 5 1           # 1
set_name_and_id Mixed 12
shot 02-mixed
click $accept

# FIND Level 11 / KEEP ONLY / FIND Data ANY_NAME >= 10 / ADD Color 2 / END FIND as set 13.
keyin "define display set"
clear_definition
first_line_level 10                                             # 11
y=$(line_y 1)
click $area_free; row $x $y 2                                   # KEEP ONLY
row "$(after $x "KEEP ONLY")" $y 8                              # FIND: a block, whose first line follows
bx=$(line_x 1); y=$(line_y 2)
row "$(after $bx FIND)" $y 0                                    # Data
row "$(after "$(after $bx FIND)" Data)" $y 0                    # ANY_NAME
row "$(after "$(after "$(after $bx FIND)" Data)" ANY_NAME)" $y 2 # >=
xdotool type --delay 30 "10"; key Return
y=$(line_y 3)
click $area_free; row $bx $y 0                                  # ADD
row "$(after $bx ADD)" $y 3                                     # Color
rows "$(after "$(after $bx ADD)" Color)" $y 5 2                   # 2
y=$(line_y 4)
click $area_free; row $bx $y 4                                  # END FIND, offered inside the block
set_name_and_id Nested 13
shot 03-nested
click $accept
exit_viewer

check "the file holds the first set's lines" test "$(set_lines "$dst" 12)" = \
    "FIND Level 10 / ADD Color 5 / THROW AWAY Color 1"
check "the file holds the nested block" test "$(set_lines "$dst" 13)" = \
    "FIND Level 11 / KEEP ONLY / FIND Data ANY_NAME >= 10 / ADD Color 2 / END FIND"
check "set 12 has the brute-force members" same_members 12 "(level == 10 or colour == 5) and colour != 1"
check "set 13 has the brute-force members" same_members 13 "level == 11 and (data_ge(10) or colour == 2)"

# ---- second run: every file evaluated again ---------------------------------------------------------
touch "$plant"/*.dgn
start_viewer_in "$plant"
exit_viewer
check "after a new evaluation set 12 has its own" same_members 12 "(level == 10 or colour == 5) and colour != 1"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
