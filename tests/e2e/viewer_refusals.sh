#!/bin/bash
# Files the start cannot take: a FIFO given as the design file gets a note that names it and why,
# and exit code 1; FIFOs in the place of a reference, the settings, view and display-set files are
# named with their reason and the viewer starts without them. An interrupt or terminate ends a
# viewer that is still starting, in its note box or in the middle of a long load. Screenshots go to
# the third argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-141}" "${PN_E2E_LAST_DISPLAY:-190}"
export HOME=$work XDG_CONFIG_HOME=$work
# stops_within SECONDS: the program under test ends within that time
stops_within() {
    local end=$((SECONDS + $1))
    while kill -0 "$program_pid" 2>/dev/null; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}
# idle_past_notes: the viewer's main loop waits for input; a note that start-up shows on the way (a
# refused settings file is told before the text window exists) is acknowledged
idle_past_notes() {
    if window_visible "^NOTE\$"; then
        [ -e "$shots/02-start-note.png" ] || shot 02-start-note
        xdotool key Return
        sleep 0.3
    fi
    viewer_idle 500
}
# ends_soon_with CODE: the program ends within 10 s, with that code; ended by force when it does not
ends_soon_with() {
    if ! stops_within 10; then
        echo "still running 10 s after the signal"
        kill -KILL "$program_pid"
        wait "$program_pid" 2>/dev/null
        program_pid=""
        return 1
    fi
    ended_with "$1"
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
plant=$work/plant

# A FIFO as the design file: a note that names it and the reason, and exit code 1 once it is taken.
mkfifo "$work/pipe.dgn"
(cd "$work" && exec "$viewer" -m y "$work/pipe.dgn") >"$work/out1.txt" 2>"$work/err1.txt" &
program_pid=$!
check "a FIFO as the design file gets a note" window_shown "NOTE"
shot 01-fifo-design-file
check "the note names the FIFO and why it is refused" \
    grep -q "pipe.dgn cannot be read: not a regular file" "$work/err1.txt"
xdotool key Return
check "a FIFO as the design file ends with 1" ended_with 1

# The same note, and an interrupt while it waits: the viewer ends at once, with the stop's code.
(cd "$work" && exec "$viewer" -m y "$work/pipe.dgn") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "the note shows again" window_shown "NOTE"
kill -INT "$program_pid"
check "an interrupt in the start's note ends the viewer" ends_soon_with 255
check "it says why it ended" grep -q "PN_F_ABORT, Program Execution Aborted" "$work/err2.txt"

# FIFOs where a reference, the settings, the view and the display-set files belong: each is named
# with its reason in the start-up messages, and the viewer starts on the rest.
for name in civil.dgn plant.set plant.pvf plant.dst; do
    rm -f "$plant/$name"
    mkfifo "$plant/$name"
done
(cd "$plant" && exec "$viewer" -l "$work/start.log" -m y "$plant/plant.dgn") >"$work/out3.txt" 2>"$work/err3.txt" &
program_pid=$!
check "the viewer starts beside the FIFOs and reaches its main loop" \
    wait_until "the main loop" "$wait_limit" idle_past_notes
check "its frame is titled with the design file" window_shown "Panoscope - $plant/plant.dgn"
shot 03-fifo-companions
check "the reference is named with its reason" \
    grep -q "Reference file civil.dgn failed to open for read: not a regular file" "$work/start.log"
check "the settings file is named with its reason" \
    grep -q "$plant/plant.set, cannot be read: not a regular file" "$work/start.log"
check "the view file is named with its reason" \
    grep -q "cannot read $plant/plant.pvf: not a regular file" "$work/start.log"
check "the display-set file is named with its reason" \
    grep -q "cannot read $plant/plant.dst: not a regular file" "$work/start.log"
check "the other references are read" grep -q " piping.dgn" "$work/start.log"
# (The FIFOs go first: the view file is written as the viewer ends, and a FIFO there is told in a box.)
rm -f "$plant/civil.dgn" "$plant/plant.set" "$plant/plant.pvf" "$plant/plant.dst"
kill -TERM "$program_pid"
check "a terminate in the main loop still ends it with the stop's code" ends_soon_with 255

# A terminate in the middle of a long load ends the viewer at once, not after the load.
"$sample" "$work/big" --objects 1000000 >/dev/null || { echo "the large model could not be written"; exit 1; }
(cd "$work/big" && exec "$viewer" -m y "$work/big/plant.dgn") >"$work/out4.txt" 2>"$work/err4.txt" &
program_pid=$!
check "the large model's frame opens" window_shown "Panoscope - $work/big/plant.dgn"
check "it is still starting" test "$(viewer_idle 200 && echo idle)" = ""
kill -TERM "$program_pid"
check "a terminate while loading ends the viewer at once" ends_soon_with 255
check "it says why it ended" grep -q "PN_F_FATAL, software termination signal" "$work/err4.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
