#!/bin/bash
# The layout a user leaves is the layout they get back, on a 1600 by 1200 screen under openbox and
# then without a window manager: the frame set to 1000 by 700, shrunk to 300 by 200 and grown to
# 1000 by 700 again shows the views as it did at that size; so does the frame maximised and
# restored, and the next start on what the exit kept; so does a layout arranged by hand, and one
# with the main view maximised in the frame. A kept layout with the text window and the
# position form over the views (what a shrunk frame once wrote) is laid out again at the next start.
# The layouts are compared by their windows' captions and outlines in the screenshots, which go to
# the third argument, and each exit's settings file must keep every window on the screen and apart.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
xvfb_screen=1600x1200x24
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
command -v openbox >/dev/null || missing_tool openbox
command -v wmctrl >/dev/null || missing_tool wmctrl
command -v xwininfo >/dev/null || missing_tool xwininfo
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-170}" "${PN_E2E_LAST_DISPLAY:-179}"
export HOME=$work XDG_CONFIG_HOME=$work

source "$(dirname "$0")/frame_plant.sh"

# client_box: the frame's client area on the screen, as WxH+X+Y.
client_box() {
    local x y w h
    read -r x y w h <<<"$(frame_client)"
    echo "${w}x${h}+${x}+${y}"
}
# layout_shot NAME: a screenshot, and beside it the layout it shows: the windows' captions (grey, and
# navy for the active one) and frames (silver), and the forms' outlines drawn in those colours, on
# the frame's client area.
layout_shot() {
    shot "$1" || return 1
    convert "$shots/$1.png" -crop "$(client_box)" +repage -fill white -opaque '#808080' -opaque '#000080' \
        -opaque '#C0C0C0' -fill black +opaque white "$work/$1-layout.png"
}
# same_layout A B: the two shots show the same layout: their captions and outlines differ in fewer
# pixels than a caption's bar holds (a view's picture has a few labels in the captions' grey).
same_layout() {
    local n
    n=$(compare -metric AE "$work/$1-layout.png" "$work/$2-layout.png" null: 2>&1 >/dev/null)
    echo "$2: ${n%% *} pixels of the layout differ from $1"
    [ -n "$n" ] && [ "${n%% *}" -lt 1500 ] 2>/dev/null
}
other_layout() { ! same_layout "$@"; }
# kept_layout_sound: every window the settings file keeps lies on the screen, and none over another.
# The views' and the text window's boxes are client areas inside a 4-pixel frame and an 11-pixel
# caption; the position form's origin is its window's, 330 by 168 inside a border and a caption.
kept_layout_sound() {
    awk '$1 ~ /^win_(main|plan|elev|text|posform)_(org|size|collapsed)$/ {
             split($1, k, "_"); v[k[2] "_" k[3] "_x"] = $2; v[k[2] "_" k[3] "_y"] = $3 }
         END { n = split("main plan elev text posform", ws, " ")
               for (i = 1; i <= n; ++i) {
                   w = ws[i]; x = v[w "_org_x"]; y = v[w "_org_y"]
                   if (w == "posform") { x1[i] = x - 1; y1[i] = y - 12; x2[i] = x1[i] + 330; y2[i] = y1[i] + 168 }
                   else { x1[i] = x - 4; y1[i] = y - 15; x2[i] = x + v[w "_size_x"] + 4; y2[i] = y + v[w "_size_y"] + 4 }
                   if (x1[i] < -5 || y1[i] < -5 || x2[i] > 1605 || y2[i] > 1205) { print w " leaves the screen"; bad = 1 } }
               for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) {
                   if (v[ws[i] "_collapsed_x"] == "yes" || v[ws[j] "_collapsed_x"] == "yes") continue
                   a = (x2[i] < x2[j] ? x2[i] : x2[j]) - (x1[i] > x1[j] ? x1[i] : x1[j])
                   d = (y2[i] < y2[j] ? y2[i] : y2[j]) - (y1[i] > y1[j] ? y1[i] : y1[j])
                   if (a > 5 && d > 5) { print ws[i] " lies over " ws[j]; bad = 1 } }
               exit bad }' "$settings"
}
# frame_size W H: the window manager gives the frame that size at 20, 20 (its client area).
frame_size() {
    wmctrl -r "$title" -e "0,20,20,$1,$2"
    settle
}
frame_sized() {
    local w h x y
    IFS='x+' read -r w h x y <<<"$(client_box)"
    [ "$w" = "$1" ] && [ "$h" = "$2" ]
}
# plan_bottom_edge SHOT: the screen place of the plan view's lower sizing border in the shot, in the
# right column a 1000 by 700 frame gives the plan and elevation views: just above the second
# caption bar down that column, the elevation view's.
plan_bottom_edge() {
    local x y w h column row
    read -r x y w h <<<"$(frame_client)"
    column=$((x + w - 100))
    row=$(convert "$shots/$1.png" -crop "1x${h}+$column+$y" +repage txt:- 2>/dev/null |
        awk -F'[ ,:]+' 'NR > 1 { grey = index($0, "#808080") > 0
                                 if (grey && !was) if (++bars == 2) { print $2; exit }
                                 was = grey }')
    [ -n "$row" ] && echo "$column $((y + row - 2))"
}
# main_maximise_button SHOT: the screen place of the main view's maximise button in the shot: its
# caption's grey bar, right of the title, ends at the minimise button, and the maximise button is
# the next one.
main_maximise_button() {
    local x y w h row end
    read -r x y w h <<<"$(frame_client)"
    row=$(convert "$shots/$1.png" -crop "1x200+$((x + 500))+$y" +repage txt:- 2>/dev/null |
        awk -F'[ ,:]+' 'NR > 1 && index($0, "#808080") { print $2; exit }')
    [ -n "$row" ] || return 1
    end=$(convert "$shots/$1.png" -crop "$((w - 500))x1+$((x + 500))+$((y + row + 4))" +repage txt:- 2>/dev/null |
        awk -F'[ ,:]+' 'NR > 1 && !index($0, "#808080") { print $1; exit }')
    [ -n "$end" ] && echo "$((x + 500 + end + 16)) $((y + row + 4))"
}
maximised() { xprop -id "$(frame_id)" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_HORZ; }
restored() { ! maximised; }

# Under openbox, which opens the frame maximised.
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
start_viewer first
wait_until "openbox to maximise the frame" "$wait_limit" maximised
wmctrl -r "$title" -b remove,maximized_vert,maximized_horz
check "the frame is restored" wait_until "the frame restored" "$wait_limit" restored
frame_size 1000 700
check "the frame is 1000 by 700" wait_until "the frame at 1000 by 700" "$wait_limit" frame_sized 1000 700
layout_shot 01-openbox-1000
frame_size 300 200
check "the frame is 300 by 200" wait_until "the frame at 300 by 200" "$wait_limit" frame_sized 300 200
layout_shot 02-openbox-300
frame_size 1000 700
layout_shot 03-openbox-1000-again
check "grown again, the frame shows the layout it had at that size" same_layout 01-openbox-1000 03-openbox-1000-again
wmctrl -r "$title" -b add,maximized_vert,maximized_horz
check "the frame is maximised" wait_until "the frame maximised" "$wait_limit" maximised
settle
layout_shot 04-openbox-maximised
frame_size 300 200
wmctrl -r "$title" -b remove,maximized_vert,maximized_horz
frame_size 300 200
layout_shot 05-openbox-small-again
frame_size 1000 700
layout_shot 06-openbox-1000-last
check "maximised, shrunk and grown, the frame shows the same layout" same_layout 01-openbox-1000 06-openbox-1000-last
exit_viewer "the first run"
check "the first run keeps a sound layout" kept_layout_sound
start_viewer second
layout_shot 07-openbox-second-start
check "the second start reads the kept layout" no_bad_settings second
check "and opens as the first run had it at that size" same_layout 01-openbox-1000 07-openbox-second-start
exit_viewer "the second run"
stop_wm

# Without a window manager, the frame opening at the size the last run kept.
start_viewer third
layout_shot 08-bare-start
check "without a window manager too the kept layout opens" same_layout 01-openbox-1000 08-bare-start
xdotool windowsize "$(frame_id)" 300 200
settle
layout_shot 09-bare-300
xdotool windowsize "$(frame_id)" 40 30
settle
xdotool windowsize "$(frame_id)" 1000 700
settle
layout_shot 10-bare-1000-again
check "shrunk to almost nothing and grown, the frame shows its layout" same_layout 08-bare-start 10-bare-1000-again
# The plan view made shorter by hand is the layout from then on: shrunk and grown, the frame shows
# it again.
read -r edge_x edge_y <<<"$(plan_bottom_edge 10-bare-1000-again)"
xdotool mousemove --sync "${edge_x:-0}" "${edge_y:-0}" mousedown 1 mousemove --sync "${edge_x:-0}" $((${edge_y:-0} - 40)) mouseup 1
settle
xdotool mousemove --sync 500 500
settle
layout_shot 11-bare-arranged
check "the plan view is made shorter by hand" other_layout 10-bare-1000-again 11-bare-arranged
xdotool windowsize "$(frame_id)" 300 200
settle
xdotool windowsize "$(frame_id)" 1000 700
settle
layout_shot 12-bare-arranged-again
check "shrunk and grown, the frame shows the layout arranged by hand" same_layout 11-bare-arranged 12-bare-arranged-again
# The main view maximised in the frame is kept at the box it is restored to.
read -r button_x button_y <<<"$(main_maximise_button 12-bare-arranged-again)"
xdotool mousemove --sync "${button_x:-0}" "${button_y:-0}" click 1
settle
xdotool mousemove --sync 500 500
settle
shot 13-bare-main-maximised
exit_viewer "the third run"
check "the third run keeps a sound layout" kept_layout_sound
start_viewer third-again
check "the next start reads what the maximised view left" no_bad_settings third-again
layout_shot 14-bare-arranged-kept
check "and opens the layout arranged by hand" same_layout 11-bare-arranged 14-bare-arranged-kept
exit_viewer "the run after it"

# What a shrunk frame once kept: the text window and the position form over the views.
printf 'win_text_org 4 0\nwin_text_size 199 148\nwin_posform_org 0 0\n' >>"$settings"
start_viewer fourth
shot 15-bare-broken-kept
check "a kept layout with windows over others is refused" bad_settings_said fourth
# The windows and the frame take the default layout, the frame over the whole screen: at the size
# of the runs before it shows what they showed.
xdotool windowsize "$(frame_id)" 1000 700
settle
layout_shot 16-bare-laid-out-again
check "and laid out again" same_layout 08-bare-start 16-bare-laid-out-again
exit_viewer "the last run"
check "the last run keeps a sound layout" kept_layout_sound

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
