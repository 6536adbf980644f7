#!/bin/bash
# Frame sizes on a 1600 by 1200 screen under Xvfb, first without a window manager and then under
# openbox: the frame grown to 1920 by 1080, wider than the screen, lays the windows out on the
# screen (the plan view at the top of the right column, the text window at its foot, neither under
# the main view); shrunk to 1100 by 800 it takes that size's layout (the text window under the main
# view); under openbox maximising and restoring it keeps the layout. What the exit keeps is read back
# at the next start without "Bad window settings". Screenshots go to the third argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
xvfb_screen=1600x1200x24
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
command -v openbox >/dev/null || missing_tool openbox
command -v xwininfo >/dev/null || missing_tool xwininfo
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-160}" "${PN_E2E_LAST_DISPLAY:-169}"
export HOME=$work XDG_CONFIG_HOME=$work

source "$(dirname "$0")/frame_plant.sh"

caption_grey='#808080'
form_grey='#BBBBBB'
# canvas_origin SHOT: the screen place of the canvas's top left corner: the frame's client left, and
# the first row under the menu bar where the main view's caption begins.
canvas_origin() {
    local x y w h top
    read -r x y w h <<<"$(frame_client)"
    top=$(convert "$shots/$1.png" -crop "1x400+$((x + 300))+$y" +repage txt:- 2>/dev/null |
        awk -F'[ ,:]+' -v grey="$caption_grey" 'NR > 1 && index($0, grey) { print $2; exit }')
    [ -n "$top" ] && echo "$x $((y + top))"
}
# share SHOT COLOUR BOX: the part of the box (WxH+X+Y on the canvas) in that colour, per thousand.
share() {
    local ox oy w h bx by
    read -r ox oy <<<"$(canvas_origin "$1")" || return 1
    IFS='x+' read -r w h bx by <<<"$3"
    convert "$shots/$1.png" -crop "${w}x${h}+$((ox + bx))+$((oy + by))" +repage -fill black +opaque "$2" \
        -fill white -opaque "$2" -format '%[fx:int(1000 * mean)]' info: 2>/dev/null
}
# shows SHOT COLOUR BOX SHARE: at least that share of the box (per thousand) is in that colour.
shows() {
    local n
    n=$(share "$1" "$2" "$3")
    echo "$1: $n per thousand of $3 is $2"
    [ -n "$n" ] && [ "$n" -ge "$4" ]
}
# The layouts' landmarks on the canvas: the text window's text and the plan view's yellow cone lines.
wide_text=240x60+1300+890
wide_plan=300x280+1285+15
small_text=500x60+100+630
small_plan=300x260+785+15
wide_layout() {
    check "$1: the text window stands at the foot of the right column" shows "$1" "$form_grey" $wide_text 600
    check "$1: the plan view stands at the top of the right column" shows "$1" '#FFFF00' $wide_plan 3
}
small_layout() {
    check "$1: the text window stands under the main view" shows "$1" "$form_grey" $small_text 600
    check "$1: the plan view stands right of the main view" shows "$1" '#FFFF00' $small_plan 3
}
resize_frame() {
    xdotool windowsize "$(frame_id)" "$1" "$2"
    settle
    xdotool mousemove --sync 500 500
    settle
}
# windows_on_screen: every window the settings file keeps lies on the 1600 by 1200 screen.
windows_on_screen() {
    awk '$1 ~ /^win_(main|plan|elev|text)_(org|size)$/ {
             split($1, k, "_"); v[k[2] "_" k[3] "_x"] = $2; v[k[2] "_" k[3] "_y"] = $3 }
         END { n = split("main plan elev text", ws, " ")
               for (i = 1; i <= n; ++i) {
                   x = v[ws[i] "_org_x"] + v[ws[i] "_size_x"]; y = v[ws[i] "_org_y"] + v[ws[i] "_size_y"]
                   if (x > 1605 || y > 1205) { print ws[i] " reaches " x ", " y; bad = 1 } }
               exit bad }' "$settings"
}

# Without a window manager.
start_viewer first
shot 01-start
resize_frame 1920 1080
shot 02-wider
wide_layout 02-wider
resize_frame 1100 800
shot 03-smaller
small_layout 03-smaller
exit_viewer "the first run"
check "the first run keeps windows on the screen" windows_on_screen
start_viewer second
shot 04-second-start
check "the second start reads the kept layout" no_bad_settings second
exit_viewer "the second run"

# Under openbox: the maximised frame is restored by a double click on its title bar.
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
start_viewer third
shot 05-openbox
maximised() { xprop -id "$(frame_id)" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_HORZ; }
restored() { ! maximised; }
title_bar_double_click() {
    local x y w h
    read -r x y w h <<<"$(frame_client)"
    xdotool mousemove --sync $((x + w / 2)) $((y - 8)) click --repeat 2 --delay 80 1
}
wait_until "openbox to maximise the frame" "$wait_limit" maximised
title_bar_double_click
check "a double click on the title restores the frame" wait_until "the frame restored" "$wait_limit" restored
settle
resize_frame 1920 1080
shot 06-openbox-wider
wide_layout 06-openbox-wider
resize_frame 1100 800
shot 07-openbox-smaller
small_layout 07-openbox-smaller
title_bar_double_click
check "a double click on the title maximises the frame" wait_until "the frame maximised" "$wait_limit" maximised
settle
shot 08-openbox-maximised
title_bar_double_click
check "and a second restores it" wait_until "the frame restored" "$wait_limit" restored
settle
xdotool mousemove --sync 500 500
settle
shot 09-openbox-restored
small_layout 09-openbox-restored
resize_frame 1920 1080
exit_viewer "the openbox run"
check "the frame kept at exit lies on the desktop" grep -q "^win_scrn_pos -*[0-9]* -*[0-9]* 1600 1080$" "$settings"
check "the openbox run keeps windows on the screen" windows_on_screen
start_viewer fourth
shot 10-openbox-again
check "the next start reads the kept layout" no_bad_settings fourth
check "and the frame comes back in its normal state" restored
exit_viewer "the last run"
stop_wm

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
