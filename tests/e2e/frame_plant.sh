# Shared by the end-to-end scripts on the frame's layout; sourced after virtual_display.sh and
# start_virtual_display, not run. Writes the sample plant, whose settings file the runs keep, and
# offers the frame of the viewer started on it, a window manager that the clean-up ends, and starts
# and exits that record what each start said.

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
settings=$work/plant/plant.set
title="Panoscope - $work/plant/plant.dgn"
wm_pid=""
stop_wm() { [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; wm_pid=""; }
trap 'stop_wm; cleanup' EXIT

frame_id() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1; }
# frame_client: the absolute x, y, width and height of the frame's client area (menu bar and canvas).
frame_client() {
    xwininfo -id "$(frame_id)" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^  Width/ { w = $NF } /^  Height/ { h = $NF } END { print x, y, w, h }'
}
exit_viewer() {
    xdotool type --delay 20 "exit"
    xdotool key Return
    settle
    xdotool key Return # Yes
    check "$1: the viewer ends with 0" ended_with 0
}
# start_viewer NAME: a start that writes its start-up messages to a new log, $work/NAME.log.
start_viewer() {
    rm -f "$work/$1.log"
    (cd "$work/plant" && exec "$viewer" -m y -l "$work/$1.log" "$work/plant/plant.dgn") \
        >"$work/$1-out.txt" 2>"$work/$1-err.txt" &
    program_pid=$!
    check "$1: the viewer starts" window_shown "$title" || cat "$work/$1-err.txt"
    settle
    xdotool mousemove --sync 500 500
    settle
}
# bad_settings_said NAME, no_bad_settings NAME: the start's log says, or does not say, that the
# kept layout was refused.
bad_settings_said() { [ -s "$work/$1.log" ] && grep -q "Bad window settings - using defaults" "$work/$1.log"; }
no_bad_settings() { [ -s "$work/$1.log" ] && ! bad_settings_said "$1"; }
