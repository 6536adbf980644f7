#!/bin/bash
# Drives the window layer's demo program under Xvfb with xdotool: moves a view, minimises, restores
# and maximises another, types a key-in, opens and closes a pop-up, and exits through the exit
# question. Screenshots go to the folder given as the second argument.
set -u
program=$1
shots=${2:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-91}" "${PN_E2E_LAST_DISPLAY:-140}"

out="$work/out.txt"
XDG_CONFIG_HOME="$work" HOME="$work" "$program" >"$out" 2>"$work/err.txt" &
program_pid=$!
wait_for() {  # wait_for PATTERN: until the program printed a line matching it
    for _ in $(seq 60); do grep -q "$1" "$out" && return 0; sleep 0.1; done
    return 1
}
keyin() { xdotool type --delay 20 "$1"; xdotool key Return; }
area() {  # area WINDOW: the last "area" line of that window, as x1 y1 x2 y2
    grep "^area $1:" "$out" | tail -1 | sed 's/^area [0-9]*: \([-0-9 ]*\) iconic.*/\1/'
}

frame_shown() {  # waits up to 20 s for the frame, which a loaded machine may be slow to show
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name "winsys_demo" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
check "the frame is shown" frame_shown
sleep 2.5  # the start-up billboard goes after 1.5 s
shot 01-start

keyin "fit"
check "a key-in line reaches the program" wait_for "^keyin: fit$"

keyin "where"
wait_for "^canvas:"
read -r mx1 my1 mx2 my2 <<<"$(area 1)"
read -r px1 py1 px2 py2 <<<"$(area 2)"
read -r cw ch strip <<<"$(grep '^canvas:' "$out" | tail -1 | sed 's/canvas: \([0-9]*\) \([0-9]*\) strip \([0-9]*\)/\1 \2 \3/')"
# Without a window manager the frame sits at the screen's origin; the canvas starts below the menu bar.
frame=$(xdotool search --onlyvisible --name winsys_demo | head -1)
menu_h=$(( $(xdotool getwindowgeometry "$frame" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p') - ch ))

# Drag the main view by its caption, 60 right and 40 down.
cy=$((my1 - 6 + menu_h)); cx=$(((mx1 + mx2) / 2))
xdotool mousemove $cx $cy mousedown 1 mousemove $((cx + 30)) $((cy + 20)) mousemove $((cx + 60)) $((cy + 40)) mouseup 1
sleep 0.3
: >"$out.moved"
keyin "where"
sleep 0.5
read -r nx1 ny1 nx2 ny2 <<<"$(area 1)"
check "the caption drag moved the view" test "$nx1 $ny1" = "$((mx1 + 60)) $((my1 + 40))"
check "the move kept the size" test "$((nx2 - nx1)) $((ny2 - ny1))" = "$((mx2 - mx1)) $((my2 - my1))"
shot 02-moved

# Minimise the plan view with its caption button, then restore it from its icon.
xdotool mousemove $((px2 - 15)) $((py1 - 6 + menu_h)) click 1
check "the minimise button minimises" wait_for "^iconic: 2 1$"
shot 03-minimised
keyin "where"
sleep 0.3
check "a minimised view keeps its restored area" test "$(area 2)" = "$px1 $py1 $px2 $py2"
# The icons line up along the bottom of the canvas from the left.
xdotool mousemove $((4 + 16)) $((menu_h + ch - strip - 4 - 16)) click 1
check "a click on the icon restores" wait_for "^iconic: 2 0$"

# Maximise the plan view: it stops above the message strip.
xdotool mousemove $((px2 - 5)) $((py1 - 6 + menu_h)) click 1
sleep 0.4
keyin "where"
sleep 0.5
read -r qx1 qy1 qx2 qy2 <<<"$(area 2)"
check "maximised to the canvas above the strip" test "$qx1 $qy1 $qx2 $qy2" = "0 11 $((cw - 1)) $((ch - 1 - strip))"
check "a repaint with the resized flag followed" wait_for "^repaint: 2 flags 0x21$"
shot 04-maximised
xdotool mousemove $((cw - 6)) $((menu_h + 5)) click 1  # the maximise button again restores
sleep 0.4
keyin "where"
sleep 0.5
check "the maximise button restores" test "$(area 2)" = "$px1 $py1 $px2 $py2"

# A pop-up over the main view restores what it covered when it closes.
if [ "$have_import" = 1 ]; then
    # A click makes the main view the active one first; the pop-up must not change that either.
    xdotool mousemove $((nx1 + 100)) $((ny1 + 100 + menu_h)) click 1
    sleep 0.6
    import -window root "$work/before.png"
    xdotool click 3
    sleep 0.4
    import -window root "$shots/05-popup.png"
    xdotool mousemove $((nx1 + 400)) $((ny1 + 300 + menu_h)) click 1
    sleep 0.4
    import -window root "$work/after.png"
    # The views' part of the screen; the strip tells that the pop-up closed.
    views="${cw}x$((ch - strip - 2))+0+$menu_h"
    for f in before after; do convert "$work/$f.png" -crop "$views" +repage "$work/$f-views.png"; done
    convert "$shots/05-popup.png" -crop "$views" +repage "$work/popup-views.png"
    changed=$(compare -metric AE "$work/before-views.png" "$work/popup-views.png" null: 2>&1 | cut -d' ' -f1)
    diff=$(compare -metric AE "$work/before-views.png" "$work/after-views.png" null: 2>&1 | cut -d' ' -f1)
    check "the pop-up was shown" test "${changed:-0}" -gt 1000
    check "closing the pop-up restored every pixel" test "${diff:-1}" = "0"
fi

# Help > Contents opens the program's own help text.
help_shown() {
    for _ in $(seq 30); do
        xdotool search --onlyvisible --name "^Help$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
xdotool key F1
check "F1 opens the help" help_shown
sleep 0.3
shot 06-help
help=$(xdotool search --onlyvisible --name "^Help$" | head -1)
[ -n "$help" ] && xdotool windowclose "$help" 2>/dev/null
sleep 0.3

# Exit through the menu accelerator: the program asks first; No keeps it, Yes ends it.
xdotool key ctrl+q
sleep 0.6
shot 07-exit-question
xdotool key Tab key space  # No
sleep 0.5
check "answering No keeps the program" kill -0 "$program_pid"
xdotool key ctrl+q
sleep 0.6
xdotool key Return  # Yes
code=99
for _ in $(seq 50); do
    if ! kill -0 "$program_pid" 2>/dev/null; then wait "$program_pid"; code=$?; break; fi
    sleep 0.1
done
program_pid=""
check "answering Yes ends the program with exit code 0" test "$code" = 0

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
