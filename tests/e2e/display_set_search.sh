#!/bin/bash
# The object search of "find object" on the sample plant under Xvfb. A search for an empty level
# says "No Match Found"; on a larger plant a search with more than 1,022 matches, so more than one
# chunk of the found list, is stepped through and wraps at both ends. The matches are counted in a
# brute-force reading of the plant (pn-dump --elements). Screenshots go to the fourth argument.
set -u
viewer=$1
sample=$2
dump=$3
shots=${4:-$(mktemp -d)}
# The display, the settings in the test's own folder and the sample plant in $plant.
source "$(dirname "$0")/display_set_forms.sh" 160 169
sx=$(line_x 0); sy=287

# ---- first run: a search that finds nothing ---------------------------------------------------------
start_viewer_in "$plant"
keyin "find object"
shot 01-search-form
click $search_area_free; row $sx $sy 0
row "$(after $sx FIND)" $sy 2
rows "$(after "$(after $sx FIND)" Level)" $sy 4 2                 # level 3: nothing there
click $search_accept
shot 02-no-match
check "an empty search says so" differ 01-search-form 02-no-match $no_match_box
click $search_cancel
exit_viewer

# ---- second run: more than 1,022 matches browsed round ----------------------------------------------
big=$work/big
"$sample" "$big" --objects 8000 >/dev/null || { echo "the larger plant could not be written"; exit 1; }
"$dump" --elements "$big/plant.dgn" >"$work/big-elements.txt" 2>/dev/null
found=$(expected "$work/big-elements.txt" "colour in (5, 9)" heads | wc -l)
check "the search finds more than 1022" test "$found" -gt 1022
start_viewer_in "$big"
keyin "find object"
click $search_area_free; row $sx $sy 0
row "$(after $sx FIND)" $sy 3
rows "$(after "$(after $sx FIND)" Color)" $sy 5 5 9
click $search_accept
shot 03-first-found
browse_next="1140 417" browse_previous="1053 417"
click $browse_next
shot 04-second-found
check "next shows another element" differ 03-first-found 04-second-found 880x880+10+40
click $browse_previous
shot 05-first-again
check "previous shows the first again" same 03-first-found 05-first-again 880x880+10+40
click $browse_previous
shot 06-last-found
check "previous from the first wraps to the last" differ 03-first-found 06-last-found 880x880+10+40
click $browse_next
shot 07-wrapped
check "and next from the last wraps to the first" same 03-first-found 07-wrapped 880x880+10+40
check "the panel is not drawn over" same 03-first-found 07-wrapped 200x100+1030+380
click 1228 370                                                  # the browse's cancel
exit_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
