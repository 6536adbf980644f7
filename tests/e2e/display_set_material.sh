#!/bin/bash
# Display-set materials on the sample plant under Xvfb. The sample's set 5 "Piping without valves"
# holds the process lines of set 1 and the utility lines. In the manipulation form a click on each
# set's colour cell opens the assign form: set 5 gets "process green" and set 1 "tank white" from
# plant.pal. The process lines, in both coloured sets, show set 1's white; the display-set file
# holds both materials after the exit, and a restart that loads the manipulations draws them
# white again. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

pace=1.5
case "$viewer" in *asan*|*tsan*) pace=5 ;; esac
# Screen places of the default 1280 x 1024 layout: the pipe rack in the main view; the colour cells
# of the manipulation form's rows (sorted by name: 5, 1, 4, 2, 3) and its accept button; the assign
# form's palette field, its material rows (concrete, galvanised steel, process green, tank white)
# and its accept button.
rack=860x60+40+490
set_5_colour="650 254" set_1_colour="650 268" manip_accept="766 204"
palette_field="413 309" process_green="345 394" tank_white="345 412" assign_accept="645 200"

window_shown() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
keyin() { xdotool type --delay 20 "$1"; xdotool key Return; sleep $pace; }
click_at() { xdotool mousemove $1 $2; sleep 0.2; xdotool click 1; sleep $pace; }
# white SHOT: the pixels of the rack that are near white.
white() {
    convert "$shots/$1.png" -crop "$rack" +repage -fx "(r>0.75&&g>0.75&&b>0.7)?1:0" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
whiter() { [ "$(white "$2")" -gt $(($(white "$1") + 400)) ]; }
ended_with() {  # ended_with CODE: the viewer ends within 20 s with that exit code
    for _ in $(seq 200); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            local code=$?
            program_pid=""
            [ "$code" = "$1" ] && return 0
            echo "exit code $code, expected $1"
            return 1
        fi
        sleep 0.1
    done
    return 1
}
start_viewer() {
    (cd "$work/plant" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn" || cat "$work/err.txt"
    sleep 5
    xdotool mousemove 450 300
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
start_viewer
shot 01-start

keyin "manipulate display set"
click_at $set_5_colour
click_at $palette_field
xdotool type --delay 40 "plant.pal"
xdotool key Return
sleep 1
click_at $process_green
shot 02-assign-form
click_at $assign_accept
click_at $set_1_colour
click_at $tank_white
click_at $assign_accept
shot 03-manipulation-form
click_at $manip_accept
sleep 3
shot 04-coloured
check "the process lines show set 1's white over set 5's green" whiter 01-start 04-coloured

keyin "exit"
sleep 2
xdotool key Return # answers the exit question
check "the viewer ends with 0" ended_with 0
dst=$work/plant/plant.dst
check "set 1 keeps tank white" sh -c "tr -d '\r' <'$dst' | grep -A3 -x '<Material>' | grep -qx ' material tank white'"
check "set 5 keeps process green" sh -c "tr -d '\r' <'$dst' | grep -A3 -x '<Material>' | grep -qx ' material process green'"

start_viewer
shot 05-restarted
check "a restart draws the process lines white again" whiter 01-start 05-restarted
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
