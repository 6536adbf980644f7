#!/bin/bash
# The scripts' own display and waits under Xvfb: the server keeps what a client left on it, so it
# does not reset (and refuse connections meanwhile) whenever its last client leaves; a screen that
# nothing draws on is found still at the first try, again and again, and one with a clock's second
# hand sweeping over it is not; a move of the pointer to where it already is goes on at once.
# Nothing of the viewer runs here.
set -u
shots=$(mktemp -d)
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || [ "$have_xwd" = 1 ] || missing_tool "xwd or ImageMagick"
command -v xclock >/dev/null || missing_tool xclock
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-200}" "${PN_E2E_LAST_DISPLAY:-209}"
trap 'cleanup; rm -rf "$shots"' EXIT

# The name given to the root window (under the pointer of an empty screen) by one client, read by
# the next once the first has gone.
root_named() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    xdotool set_window --name "kept by the server" "$WINDOW" &&
        [ "$(xdotool getwindowname "$WINDOW")" = "kept by the server" ]
}
check "the server keeps what its last client left" root_named

still_every_time() {  # still_every_time N: N tries of screen_still 5 in a row all find it still
    local i
    for i in $(seq "$1"); do screen_still 5 || { echo "not still at try $i"; return 1; }; done
}
check "an empty screen is still at every try" still_every_time 10

# A clock ticking every second, with a long second hand: eleven grabs span two seconds and more, so
# they see it move even when a loaded machine makes a tick late.
xclock -geometry 900x900+0+0 -update 1 >/dev/null 2>&1 &
program_pid=$!
wait_window '^xclock$'
moving_every_time() {
    local i
    for i in $(seq "$1"); do ! screen_still 10 || { echo "still at try $i"; return 1; }; done
}
check "a sweeping second hand is not still" moving_every_time 5

# Over a window, xdotool's own wait for a pointer already in place lasts until it gives up, 15 s.
xdotool mousemove --sync 100 100
no_wait_in_place() {
    local start=$SECONDS
    xdotool mousemove --sync 100 100 && [ $((SECONDS - start)) -lt 10 ]
}
check "a move to where the pointer is does not wait for it to leave" no_wait_in_place

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
