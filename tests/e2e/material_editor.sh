#!/bin/bash
# The material editor walked through under Xvfb: F4 opens the assign form, Create/Edit Definition
# the definition form, where a new palette gets a red material "steel"; back in the assign form it
# goes to level 1 colour 7 of equipment.dgn, and OK turns the three analyser shelters on that level
# red and nothing else. The material file then ends with the steel assignment, and a restart draws
# the shelters red again. The walk runs twice: in a plain directory where equipment.dgn has no
# material file yet, and in a directory with a blank and capitals under a 20-character palette name,
# where the file's own assignment stays beside the new one. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

# Screen boxes of the default 1280 x 1024 layout: the shelters, the column C-101 (colour 7 on
# level 30) and the main view.
shelters=130x40+798+543 column=45x140+150+440 main_box=900x900+20+50
# The assign form's gadgets.
create_edit="351 608" level_1="559 254" colour_7="469 380" equipment_file="702 273" ok_button="590 684"
# The definition form's gadgets: the palette and material fields, the bright end of the red bar
# and the dark ends of the green and blue bars, Add and OK.
palette_field="303 233" material_field="721 233" red_bright="287 532" green_dark="113 575"
blue_dark="113 620" add_button="145 266" define_ok="799 201"

click_at() { xdotool mousemove --sync $1 $2; xdotool click 1; settle; }
type_into() { click_at $1 $2; xdotool type --delay 40 "$3"; xdotool key Return; settle; }
# red SHOT BOX: the number of pixels of the box in which red stands out.
red() {
    convert "$shots/$1.png" -crop "$2" +repage -fx "(r>g+0.25&&r>b+0.25)?1:0" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
reddish() { [ "$(red "$1" "$2")" -gt 150 ]; }
not_reddish() { [ "$(red "$1" "$2")" -lt 20 ]; }
# new_red BEFORE AFTER BOX: pixels of the box that are red in the second screenshot and were not in
# the first, the shelters left out.
new_red() {
    local hide="rectangle 798,543 928,583" shot
    for shot in "$1" "$2"; do
        convert "$shots/$shot.png" -fill black -draw "$hide" -crop "$3" +repage \
            -fx "(r>g+0.25&&r>b+0.25)?1:0" "$work/red-$shot.png"
    done
    convert "$work/red-$2.png" "$work/red-$1.png" -compose minus_src -composite \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
# palette_red FILE: the palette's one material is "steel" in red.
palette_red() {
    tr -d '\r' <"$1" | awk '$1 == "material" { name = $2 } $1 == "color" { c = $2 " " $3 " " $4 }
        END { split(c, v, " "); exit !(name == "steel" && v[1] > 0.9 && v[2] < 0.1 && v[3] < 0.1) }'
}
no_new_red() { [ "$(new_red "$@")" -lt 20 ]; }
# Keys reach the frame once it has the focus; without a window manager nothing gives it.
press_key() {
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Panoscope - ' | head -1)"
    xdotool key "$1"
    settle
}

# walk DIR PALETTE TAG: the whole walk in DIR with a new palette of that name.
walk() {
    local dir=$1 palette=$2 tag=$3
    start_viewer_in "$dir"
    shot "$tag-01-start"
    check "$tag: the shelters start without red" not_reddish "$tag-01-start" $shelters

    press_key F4
    shot "$tag-02-assign-form"
    click_at $create_edit
    type_into $palette_field "$palette"
    type_into $material_field steel
    for at in "$red_bright" "$green_dark" "$blue_dark"; do click_at $at; done
    shot "$tag-03-defined"
    click_at $add_button
    wait_file "$dir/$palette"
    check "$tag: Add writes the new palette" test -f "$dir/$palette"
    check "$tag: the palette holds steel in red" palette_red "$dir/$palette"
    click_at $define_ok
    shot "$tag-04-back-in-assign"
    for at in "$level_1" "$colour_7" "$equipment_file"; do click_at $at; done
    local mat=$dir/equipment.mat before
    before=$(file_stamp "$mat")
    click_at $ok_button
    wait_file_changed "$mat" "$before"
    settle
    shot "$tag-05-assigned"
    check "$tag: the shelters turn red" reddish "$tag-05-assigned" $shelters
    check "$tag: the column on colour 7 of another level does not turn red" \
        no_new_red "$tag-01-start" "$tag-05-assigned" $column
    check "$tag: nothing else in the main view turns red" \
        no_new_red "$tag-01-start" "$tag-05-assigned" $main_box

    check "$tag: the material file begins RL_AS--0" test "$(head -1 "$mat" | tr -d '\r')" = RL_AS--0
    check "$tag: the material file names the palette" \
        grep -q -x "palette $dir/$palette" <(tr -d '\r' <"$mat")
    stop_viewer

    start_viewer_in "$dir"
    shot "$tag-06-restarted"
    check "$tag: a restart draws the shelters red" reddish "$tag-06-restarted" $shelters
    check "$tag: after a restart only the shelters are newly red" \
        no_new_red "$tag-01-start" "$tag-06-restarted" $main_box
    stop_viewer
}

plain=$work/plant
"$sample" "$plain" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
rm "$plain/equipment.mat"
walk "$plain" steelwork.pal plain
check "plain: the material file ends with the steel assignment" \
    test "$(tail -4 "$plain/equipment.mat" | tr -d '\r' | tr '\n' '|')" = "assign|steel| 1 7|end|"

spaced="$work/Plant Models/Unit A"
"$sample" "$spaced" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
walk "$spaced" unit_a_steelwork.pal spaced
check "spaced: the file's own assignment stays after the new one" \
    test "$(tail -6 "$spaced/equipment.mat" | tr -d '\r' | tr '\n' '|')" = "assign|steel| 1 7|tank white|31 8|end|"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
