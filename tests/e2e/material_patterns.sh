#!/bin/bash
# Patterns and colour tables of materials on the sample plant under Xvfb. The palette names its
# pattern by a bare name that only RL_PATTERN_PATH finds, and the analyser shelters (level 1, colour
# 7 of equipment.dgn) take that material: shaded with textures they show the pattern's grain; with
# -t they are flat in the material's colour; with the pattern nowhere to be found the question
# "The following pattern cannot be found:" comes once, although two files and three level and
# colour pairs use the material. Then a colour table whose records 0 and 7 are 11, 150, 255 is
# imported for colours 0 and 7 of level 1: the new palette's ZEPS_COLOR_0 is (1, 71, 255) / 255 and
# the shelters turn that blue, also after a restart. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

# Screen places of the default 1280 x 1024 layout: the shelters and a patch inside the first one's face
# (clear of its edges, which move by a pixel or two with the layout of the windows beside the view);
# the question box; the View menu with its Wireframe and Texture rows, the Tools menu with its
# colour-table row; the colour-table form's gadgets.
shelters=130x40+798+543 shelter_face=12x12+807+555 question=400x170+440+435 question_no="673 573"
view_menu="97 8" wireframe_row="140 209" texture_row="130 253"
tools_menu="134 8" colour_table_row="230 117"
table_row_0="209 266" colour_0="366 266" colour_7="364 393" level_1="455 266"
equipment_file="598 284" vlt_ok="515 651"

click_at() { xdotool mousemove --sync $1 $2; xdotool click 1; settle; }
# stat SHOT BOX WHAT: an ImageMagick figure of the box (mean, standard_deviation, mean.r, ...).
stat() { convert "$shots/$1.png" -crop "$2" +repage -format "%[fx:$3]" info:; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
# open_menu X Y: opens a menu of the bar; the first click after the start may only give the focus.
open_menu() {
    for _ in 1 2 3; do
        click_at $1 $2
        import -window root "$work/menu.png"
        above "$(convert "$work/menu.png" -crop 150x60+$(($1 - 10))+20 +repage -format '%[fx:mean]' info:)" 0.6 &&
            return 0
        xdotool key Escape
    done
    return 1
}
# ensure_shaded: the main view's Wireframe switched off, unless the plant's settings already did.
ensure_shaded() {
    shot shading
    above "$(stat shading $shelter_face mean)" 0.3 && return 0
    open_menu $view_menu && click_at $wireframe_row
}
question_shown() { above "$(stat "$1" $question mean)" 0.4; }
question_hidden() { ! question_shown "$1"; }
# asked_once: the question comes up; after No it does not come again while the load ends, and not
# once the viewer is idle.
asked_once() {
    shot_until question-1 question_shown || return 1
    # The box takes input once it is drawn whole and the pointer has come to its button.
    wait_until "the question to be drawn" "$wait_limit" screen_still 3 || return 1
    xdotool mousemove --sync $question_no
    wait_until "the pointer over No" "$wait_limit" screen_still 3 || return 1
    xdotool click 1
    shot_until question-gone question_hidden || return 1
    local n=0
    until [ "$n" -ge 3 ] && viewer_idle 500 && screen_still; do
        n=$((n + 1))
        [ "$n" -le 600 ] || { echo "the load did not end after the question" >&2; return 1; }
        shot "question-after-$n"
        question_shown "question-after-$n" && return 1
        sleep 0.2
    done
    shot question-after-idle
    ! question_shown question-after-idle
}

plant=$work/plant
patterns=$work/patterns
"$sample" "$plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
mkdir -p "$patterns"
mv "$plant/concrete.ppm" "$patterns/"
sed -i 's#^ pattern .*concrete.ppm# pattern concrete.ppm#' "$plant/plant.pal"
printf 'RL_AS--0\r\n\r\npalette %s/plant.pal\r\n\r\nassign\r\nconcrete\r\n 1 7\r\n 2 7\r\nend\r\n' "$plant" \
    >"$plant/equipment.mat"

RL_PATTERN_PATH=$patterns start_viewer_in "$plant"
ensure_shaded
open_menu $view_menu && click_at $texture_row
shot 01-pattern-path
# The grain of the pattern: the shelter's face varies where a plain colour would be flat.
check "a pattern found through RL_PATTERN_PATH is drawn" above "$(stat 01-pattern-path $shelter_face standard_deviation)" 0.02
stop_viewer

RL_PATTERN_PATH=$patterns start_viewer_in "$plant" -t
ensure_shaded
shot 02-no-textures
check "-t drops the pattern" test "$(stat 02-no-textures $shelter_face 'int(standard_deviation*1000)')" -lt 5
# concrete is 0.62 0.62 0.58: its blue lies below red, the vessels' colour-table colour's above.
check "-t keeps the material's colour" above "$(stat 02-no-textures $shelter_face 'mean.r-mean.b')" 0.01
stop_viewer

(cd "$plant" && exec "$viewer" -m y "$plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "a missing pattern asks once" asked_once
check "the load then ends" window_shown "Panoscope - $plant/plant.dgn"
stop_viewer

# Records 0 and 7 of the table are 11, 150, 255; record 1 is black.
printf '\013\226\377\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\013\226\377' \
    >"$plant/colours.tbl"
export RL_PATTERN_PATH=$patterns
start_viewer_in "$plant"
open_menu $tools_menu && click_at $colour_table_row
shot 03-colour-table-form
for at in "$table_row_0" "$colour_0" "$colour_7" "$level_1" "$equipment_file"; do click_at $at; done
click_at $vlt_ok
wait_file "$plant/colours.pal"
shot 04-imported
palette_colour_0() {
    tr -d '\r' <"$plant/colours.pal" | awk '$1 == "material" { name = $2 }
        name == "ZEPS_COLOR_0" && $1 == "color" { print $2, $3, $4; exit }'
}
check "ZEPS_COLOR_0 is (1, 71, 255) / 255" test "$(palette_colour_0)" = "0.00392157 0.278431 1"
blue_shelters() { above "$(stat "$1" $shelters 'mean.b-mean.r')" 0.05; }
check "the imported colour draws the shelters blue" blue_shelters 04-imported
stop_viewer
start_viewer_in "$plant"
shot 05-restarted
check "the shelters are blue after a restart" blue_shelters 05-restarted
stop_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
