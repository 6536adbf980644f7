#!/bin/bash
# A click while a large model loads asks whether to stop; "Yes" stops loading with the views
# usable, and the exit question then first asks about the display-set file. The program still ends
# with 0 and writes its settings. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-141}" "${PN_E2E_LAST_DISPLAY:-190}"
export HOME=$work XDG_CONFIG_HOME=$work
differ() {  # differ A B: more than 1 % of the screen's pixels changed between two shots
    [ "$have_import" = 1 ] || return 0
    local n total
    n=$(compare -metric AE -fuzz 8% "$shots/$1.png" "$shots/$2.png" null: 2>&1)
    total=$(convert "$shots/$1.png" -format "%[fx:w*h]" info:)
    case $n in ''|*[!0-9.e+]*) echo "compare failed: $n"; return 2 ;; esac
    awk -v n="$n" -v t="$total" 'BEGIN { exit !(n + 0 > t / 100) }'
}
# A question while loading: clicks in the main view until the question shows.
click_asks() {
    xdotool mousemove 400 500 click 1
    sleep 0.3
    window_visible "^Loading Files\$"
}
click_until_asked() { wait_until "the question whether to stop loading" "$wait_limit" click_asks; }
# moved_on_from SHOT NAME: the screenshot NAME differs from SHOT.
moved_on_from() { differ "$1" "$2"; }

"$sample" "$work/big" --objects 1000000 >/dev/null || { echo "the large model could not be written"; exit 1; }

(cd "$work" && exec "$viewer" -m y "$work/big/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the frame opens" window_shown "Panoscope - $work/big/plant.dgn"
check "a click while loading asks whether to stop" click_until_asked
shot 01-abort-question
xdotool key Return
settle
shot 02-aborted
check "the program goes on after the stop" kill -0 "$program_pid"
# The exit question asks about the display-set file first, then whether to exit.
xdotool type --delay 20 "exit"
xdotool key Return
[ "$have_import" = 1 ] && shot_until 03-dst-question moved_on_from 02-aborted
settle
shot 03-dst-question
check "the exit question shows" differ 02-aborted 03-dst-question
xdotool key Return
settle
shot 04-exit-question
check "then the exit question itself" differ 02-aborted 04-exit-question
xdotool key Return
check "an exit after a stopped load ends with 0" ended_with 0
check "the settings file is written" grep -q "^PN Settings File Version 1.0" "$work/big/plant.set"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
