#!/bin/bash
# Starts the viewer on the sample plant under Xvfb: the three views show the plant; a menu item, a
# key-in and the pocket menu each change the main view; the exit question keeps the program on "No"
# and ends it with 0 on "Yes", leaving the settings file; a second start, under a locale with a
# decimal comma, restores the windows from that file. A project file, a view index and a DXF file
# open too, from directories with blanks and capitals in their names, and so does a project chosen
# in the start-up file picker; a start file that does not exist, is empty or is not a design file
# gives a message and exit code 1 and leaves every file as it was. Screenshots go to the third
# argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-141}" "${PN_E2E_LAST_DISPLAY:-190}"
export HOME=$work XDG_CONFIG_HOME=$work
caption_bars() {  # caption_bars PNG: window captions seen (caption-coloured runs of 60 pixels or more
                  # starting at one x on 9 rows in a row; title letters never span that many rows)
    convert "$1" -depth 8 txt:- | awk -F'[ ,:]+' '
        function finish(end) {
            if (start >= 0 && end - start >= 60) {
                k = start; depth[k] = (seen[k] == row - 1 ? depth[k] + 1 : 1); seen[k] = row
                if (depth[k] == 9) bars++
            }
            start = -1
        }
        NR > 1 {
            if ($2 != row) { finish(last + 1); row = $2 }
            c = ($0 ~ /#808080|#000080/)
            if (c && start < 0) start = $1
            if (!c) finish($1)
            last = $1
        }
        END { finish(last + 1); print bars + 0 }'
}
# Regions of the default layout on the 1280 x 1024 display, inside each view's client area.
main_region=860x700+40+120
plan_region=280x200+975+60
elev_region=280x200+975+540
lit_fraction() {  # lit_fraction PNG REGION: the share of the region's pixels that are not dark
    convert "$1" -crop "$2" +repage -colorspace gray -threshold 15% -format "%[fx:mean]" info:
}
shows_model() {  # shows_model PNG REGION: something is drawn there (lines over the black background)
    [ "$have_import" = 1 ] || return 0
    awk -v f="$(lit_fraction "$1" "$2")" 'BEGIN { exit !(f > 0.002 && f < 0.9) }'
}
differ() {  # differ A B REGION: the region changed by more than 1 % of its pixels between shots
    [ "$have_import" = 1 ] || return 0
    local n total
    convert "$shots/$1.png" -crop "$3" +repage "$work/region-a.png" || return 2
    convert "$shots/$2.png" -crop "$3" +repage "$work/region-b.png" || return 2
    n=$(compare -metric AE -fuzz 8% "$work/region-a.png" "$work/region-b.png" null: 2>&1)
    total=$(convert "$work/region-a.png" -format "%[fx:w*h]" info:)
    case $n in ''|*[!0-9.e+]*) echo "compare failed: $n"; return 2 ;; esac
    awk -v n="$n" -v t="$total" 'BEGIN { exit !(n + 0 > t / 100) }'
}
same() {  # same A B REGION: at most 1 % of the region's pixels changed
    differ "$@"
    [ $? = 1 ]
}
# titled_exactly TITLE: a visible window of exactly that title, capitals and all (the name search
# of xdotool ignores case).
titled_exactly() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | while read -r w; do
        xdotool getwindowname "$w"
    done | grep -qxF "$1"
}
alive() { kill -0 "$program_pid" 2>/dev/null; }
keyin() { type_keyin "$1"; }
# started: the viewer has reached its main loop (the billboard and the loading before it keep the
# screen still too) and settled there, with the pointer over the main view
main_loop_idle() { viewer_idle 1000; }
started() {
    wait_until "the viewer's main loop" "$wait_limit" main_loop_idle || return 1
    settle
    xdotool mousemove --sync 450 300
    settle
}
# menu_open X Y: a click on the menu bar's title at X, Y, waited on until its menu shows below it
menu_open() { changes 200x240+$(($1 - 20))+20 xdotool mousemove --sync "$1" "$2" click 1; }
# click_changes REGION X Y [BUTTON]: a click at X, Y whose effect the region shows, then a settled
# viewer
click_changes() {
    changes "$1" xdotool mousemove --sync "$2" "$3" click "${4:-1}" || return 1
    settle
}
# key_changes REGION KEY: a key whose effect the region shows, then a settled viewer
key_changes() {
    changes "$1" xdotool key "$2" || return 1
    settle
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }

# The sample plant opens in three views.
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the frame is titled with the file" window_shown "Panoscope - $work/plant/plant.dgn"
started
shot 01-plant
# The view windows, the text window and the position form live inside the frame; their five
# captions show in the picture.
if [ "$have_import" = 1 ]; then
    check "three views, the text window and the position form appear" \
        test "$(caption_bars "$shots/01-plant.png")" = 5
fi
check "the main view shows the plant" shows_model "$shots/01-plant.png" $main_region
check "the plan view shows the plant" shows_model "$shots/01-plant.png" $plan_region
check "the elevation view shows the plant" shows_model "$shots/01-plant.png" $elev_region

# The View menu's Wireframe item shades the main view; the key-in "toggle shade" undoes it.
# (The menus are opened with the mouse: without a window manager the Alt mnemonics never reach the
# menu bar. The item positions are those of the bar's default font.)
menu_open 97 8
click_changes $main_region 140 209
shot 02-shaded
check "the View menu's Wireframe shades the main view" differ 01-plant 02-shaded $main_region
keyin "toggle shade"
shot 03-wireframe
check "the key-in toggle shade draws wireframe again" same 01-plant 03-wireframe $main_region

# The pocket menu opens under the pointer on a right click; Escape closes it; Home and Return run
# its first command (toggle shade).
pocket_region=300x260+300+370
click_changes $pocket_region 450 500 3
shot 04-pocket
check "a right click opens the pocket menu" differ 03-wireframe 04-pocket 300x260+300+370
key_changes $pocket_region Escape
shot 05-pocket-closed
check "Escape closes the pocket menu" same 03-wireframe 05-pocket-closed 300x260+300+370
click_changes $pocket_region 450 500 3
xdotool key Home
settle
key_changes $main_region Return
shot 06-pocket-shade
check "the pocket menu runs its command" differ 03-wireframe 06-pocket-shade $main_region
keyin "toggle shade"

# "exit" asks; No keeps the program; the File menu's Exit asks again and Yes ends it with 0.
shot 07-before-exit
keyin "exit"
shot 08-exit-question
check "exit asks the question" differ 07-before-exit 08-exit-question 1280x1000+0+0
question_region=600x200+300+300
key_changes $question_region Escape
check "declining keeps the program running" alive
menu_open 20 8
click_changes $question_region 45 189
shot 09-exit-again
check "the File menu's Exit asks" differ 07-before-exit 09-exit-again 1280x1000+0+0
xdotool key Return
check "a confirmed exit ends with 0" ended_with 0
settings=$work/plant/plant.set
check "the settings file is written" grep -q "^PN Settings File Version 1.0" "$settings"

# A second start restores the windows from the settings file: the plan view is made smaller there
# first and the position form moved up into the room it leaves, and the file written at the end
# keeps both. It runs under a locale with a decimal comma when one can be made; numbers in the file
# keep their decimal point.
posform_org=$(awk '$1 == "win_posform_org" { print $2, $3 - 40 }' "$settings")
sed -i "s/^win_plan_size .*/win_plan_size 300 260/; s/^win_posform_org .*/win_posform_org $posform_org/" "$settings"
locale_env=()
mkdir -p "$work/locales"
if command -v localedef >/dev/null && localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" 2>/dev/null; then
    locale_env=(env LOCPATH="$work/locales" LC_ALL=de_DE.UTF-8)
else
    echo "no locale with a decimal comma could be made: the second start runs in the C locale"
fi
(cd "$work" && exec "${locale_env[@]}" "$viewer" -m y "$work/plant/plant.dgn") >"$work/out5.txt" 2>"$work/err5.txt" &
program_pid=$!
check "the second start opens" window_shown "Panoscope - $work/plant/plant.dgn"
started
shot 10-second-start
check "the second start shows the plant" shows_model "$shots/10-second-start.png" $main_region
check "the second start's plan view shows the plant" shows_model "$shots/10-second-start.png" $plan_region
keyin "exit"
xdotool key Return
check "the second run ends with 0" ended_with 0
check "the plan view's size came back from the file" grep -q "^win_plan_size 300 260$" "$settings"
check "the position form's place came back from the file" grep -q "^win_posform_org $posform_org$" "$settings"
check "numbers keep their decimal point" grep -q "^motion_update_time 0.1$" "$settings"

# A frame kept in its normal state comes back at its box, and is written back the same.
sed -i 's/^win_scrn_state .*/win_scrn_state norm/; s/^win_scrn_pos .*/win_scrn_pos 100 80 900 700/' "$settings"
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out6.txt" 2>"$work/err6.txt" &
program_pid=$!
check "the third start opens" window_shown "Panoscope - $work/plant/plant.dgn"
started
shot 11-normal-frame
keyin "exit"
xdotool key Return
check "the third run ends with 0" ended_with 0
check "the frame's state is kept" grep -q "^win_scrn_state norm$" "$settings"
check "the frame's box is kept" grep -q "^win_scrn_pos 100 80 900 700$" "$settings"
# The project's master shares the settings file's name: it starts maximised again.
sed -i 's/^win_scrn_state .*/win_scrn_state max/' "$settings"

# A project file: its master is generated beside it and opened in three views.
(cd "$work" && exec "$viewer" -m y "$work/plant/plant.pni") >"$work/out4.txt" 2>"$work/err4.txt" &
program_pid=$!
check "a project's frame is titled with it" window_shown "Panoscope - $work/plant/plant.pni"
started
shot 04-project
if [ "$have_import" = 1 ]; then
    check "the project opens in three views" test "$(caption_bars "$shots/04-project.png")" = 5
fi
check "the project's master is written" test -s "$work/plant/plant.pn"
keyin "exit"
xdotool key Return
check "the project's run ends with 0" ended_with 0

# The view index of the plant in a directory with blanks and capitals opens in three views.
named="$work/Sample Plants/My Plant DIR"
mkdir -p "$named"
"$sample" "$named" >/dev/null
(cd "$named" && exec "$viewer" -m y plant.pvi) >"$work/out5.txt" 2>"$work/err5.txt" &
program_pid=$!
check "a view index opens" window_shown "Panoscope - $named/plant.pvi"
started
shot 11-view-index
check "the view index's main view shows the plant" shows_model "$shots/11-view-index.png" $main_region
check "the view index's plan view shows the plant" shows_model "$shots/11-view-index.png" $plan_region
check "the view index's elevation view shows the plant" shows_model "$shots/11-view-index.png" $elev_region
keyin "exit"
xdotool key Return
check "the view index's run ends with 0" ended_with 0

# A DXF file opens in three views.
dxf_dir="$work/DXF Files"
mkdir -p "$dxf_dir"
cp "$(dirname "$0")/../rdzeps/data/dxf_plant.dxf" "$dxf_dir/Plant Model.dxf"
(cd "$dxf_dir" && exec "$viewer" -m y "Plant Model.dxf") >"$work/out6.txt" 2>"$work/err6.txt" &
program_pid=$!
check "a DXF file opens" window_shown "Panoscope - $dxf_dir/Plant Model.dxf"
started
shot 12-dxf
if [ "$have_import" = 1 ]; then
    check "the DXF file opens in three views" test "$(caption_bars "$shots/12-dxf.png")" = 5
fi
keyin "exit"
xdotool key Return
check "the DXF file's run ends with 0" ended_with 0

# The start-up picker: the directory with blanks and capitals is entered with a click on its row
# (the rows show the path from the root, one component a row), its project with a click on the
# first file row, and the check button opens it. Positions are those of the centred picker on the
# 1280 x 1024 display.
picker_row() { echo $((379 + 18 * $1)); }
(cd "$work/Sample Plants" && exec "$viewer" -m y) >"$work/out7.txt" 2>"$work/err7.txt" &
program_pid=$!
check "the start-up picker shows" wait_window "^Panoscope"
# Before the first file is chosen the frame bears the program's name, in its own capitals.
check "the frame is titled Panoscope while the picker asks" \
    wait_until "the frame titled Panoscope" "$wait_limit" titled_exactly Panoscope
settle
shot 13-picker
depth=$(echo "$work/Sample Plants" | tr -cd '/' | wc -c)
picker_region=700x500+290+260
click_changes $picker_region 700 "$(picker_row $((depth + 1)))"
click_changes $picker_region 465 "$(picker_row 0)"
shot 14-picker-file
xdotool mousemove 866 306 click 1
check "the project chosen in the picker opens" window_shown "Panoscope - $named/plant.pni"
started
shot 15-picked
check "the picked project's main view shows the plant" shows_model "$shots/15-picked.png" $main_region
keyin "exit"
xdotool key Return
check "the picked project's run ends with 0" ended_with 0

# Start files that are empty or not design files: a note, exit code 1, and no file touched.
bad="$work/Bad Files"
mkdir -p "$bad"
: >"$bad/empty.dgn"
head -c 5000 /dev/urandom >"$bad/noise.dgn"
(cd "$bad" && md5sum ./* >"$work/bad.md5")
for name in empty noise; do
    (cd "$bad" && exec "$viewer" -m y "$name.dgn") >"$work/out-$name.txt" 2>"$work/err-$name.txt" &
    program_pid=$!
    check "the $name file gets a note" window_shown "NOTE"
    xdotool key Return
    check "the $name file ends with 1" ended_with 1
    check "the $name file's message names it" grep -q "$name.dgn" "$work/err-$name.txt"
done
check "no bad file was changed" sh -c "cd '$bad' && md5sum --quiet -c '$work/bad.md5'"
check "no file was added beside them" test "$(ls "$bad" | wc -l)" = 2

# A missing start file: a message, and exit code 1 once it is acknowledged.
(cd "$work" && exec "$viewer" -m y "$work/plant/absent.dgn") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "a missing file gets a note" window_shown "NOTE"
shot 03-missing-file
xdotool key Return
check "a missing file ends with 1" ended_with 1
check "the message names the file" grep -q "absent.dgn" "$work/err2.txt"

# A bad command line: usage and exit code 1.
"$viewer" -x >"$work/out3.txt" 2>"$work/err3.txt" &
program_pid=$!
window_shown "NOTE" && xdotool key Return
check "a bad option ends with 1" ended_with 1
check "a bad option shows the usage" grep -q "usage:" "$work/err3.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
