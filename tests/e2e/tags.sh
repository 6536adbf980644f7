#!/bin/bash
# Tags on the sample plant under Xvfb: a tag with a leader and one without are placed from the same
# view (the second adds no view settings to the tag file); after a restart "select tag" finds the
# first, "delete tag" changes one byte of the file, and "find tag" finds the first by its text and
# starts browsing it in the position form. The display sets' start-up question is answered by -m n.
# Screenshots go to the third argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v xwd >/dev/null && [ "$have_import" = 1 ] || { echo "xwd or ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-61}" "${PN_E2E_LAST_DISPLAY:-69}"
export HOME=$work XDG_CONFIG_HOME=$work

snap() { xwd -root -silent | convert xwd:- "$shots/$1.png"; }
keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
type_keys() { xdotool type --delay 40 "$1"; }
key() { xdotool key "$1"; }
click() { xdotool mousemove --sync "$1" "$2" click 1; settle; }
# The text window's accept button while it edits a text, on the 1280 by 1024 screen (the window at its
# smallest height inside the frame).
accept_text() { click 1234 851; }
# The main view's picture, below where forms are placed.
main_view() { convert "$1" -crop 860x500+20+120 +repage "$2"; }
differs() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# The lines between the end of the first tag's block and the start of the second's.
between_tags() { tr -d '\r' <"$1" | awk '/^Valve V-7}}$/ {on = 1; next} /^tag\{2 / {exit} on'; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
tag_file=$work/plant/plant.tag
rm -f "$tag_file"

# First run: two tags from the starting view.
(cd "$work" && exec "$viewer" -m n "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync 450 300
settle
snap 01-start
main_view "$shots/01-start.png" "$work/start.png"
keyin "place tag2"
click 300 500                  # the tagged location
click 250 250                  # where the tag is shown
type_keys "Valve V-7"
accept_text
wait_file "$tag_file"
settle
snap 02-leader
check "the tag file is written" test -s "$tag_file"
check "it names the loaded files" grep -q "^file{0n{plant.dgn}}" "$tag_file"
check "it holds the tag" grep -q "^tag{1 1 0 " "$tag_file"
check "with its display point" grep -q "^p{" "$tag_file"
check "and its text, CR LF ended" grep -q $'^text{9\r$' "$tag_file"
check "the view settings come before it" grep -q "^perspective{" "$tag_file"
main_view "$shots/02-leader.png" "$work/leader.png"
check "the tag is drawn in the main view" test "$(differs "$work/start.png" "$work/leader.png")" -gt 200
keyin "place tag"
click 600 300
type_keys "Second"
before=$(file_stamp "$tag_file")
accept_text
wait_file_changed "$tag_file" "$before"
settle
snap 03-second
check "the second tag follows" grep -q "^tag{2 1 0 " "$tag_file"
check "without view settings before it" test -z "$(between_tags "$tag_file")"
keyin "toggle shade"
snap 04-shaded
keyin "exit"
key Return
check "the first run ends with 0" ended_with 0

# Second run: the tags come back, are found and one is deleted.
(cd "$work" && exec "$viewer" -m n "$work/plant/plant.dgn") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "the viewer starts again" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync 450 300
settle
snap 05-restart
keyin "select tag"
keyin "1"
snap 06-selected
cp "$tag_file" "$work/before-delete.tag"
keyin "delete tag"
keyin "2"
before=$(file_stamp "$tag_file")
key Return                     # answers the question with Yes
wait_file_changed "$tag_file" "$before"
settle
snap 07-deleted
check "the delete changes one byte" test "$(cmp -l "$work/before-delete.tag" "$tag_file" | wc -l)" = 1
check "it marks the second tag" grep -q "^tag{2 1 1 " "$tag_file"
keyin "find tag"
snap 08-search
type_keys "V?7"                # typing goes straight into the form's text field
key Return
settle
snap 09-found
# The form, centred on the frame, has closed and the found tag is browsed.
search_form() { convert "$1" -crop 400x150+270+295 +repage "$2"; }
search_form "$shots/08-search.png" "$work/search.png"
search_form "$shots/09-found.png" "$work/found.png"
check "the typed pattern finds the tag and the form closes" \
    test "$(differs "$work/search.png" "$work/found.png")" -gt 5000
# The found tag is shown and the position form browses the found list, waiting for the user: a
# client waiting for the viewer to be idle is let go. The viewer is then stopped there, since the
# browse's own steps are the display sets' to test.
browse_idle() { [ -n "$api_client" ] && "$api_client" wait-idle 5000 >/dev/null 2>&1; }
check "while the found tag is browsed the viewer is idle" browse_idle
kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=""

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
