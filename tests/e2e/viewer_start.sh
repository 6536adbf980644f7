#!/bin/bash
# Starts the viewer on the sample plant under Xvfb: the three view windows appear, the key-in "exit"
# asks the exit question, answering it ends the program with 0 and leaves the settings file. A start
# file that does not exist gives a message and exit code 1. Screenshots go to the third argument.
set -u
viewer=$1
sample=$2
shots=${3:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display 141 190
export HOME=$work XDG_CONFIG_HOME=$work
window_shown() {  # window_shown NAME: waits up to 30 s for a visible window of that exact name
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
caption_bars() {  # caption_bars PNG: window captions seen (caption-coloured runs of 60 pixels or more
                  # starting at one x on 9 rows in a row; title letters never span that many rows)
    convert "$1" -depth 8 txt:- | awk -F'[ ,:]+' '
        function finish(end) {
            if (start >= 0 && end - start >= 60) {
                k = start; depth[k] = (seen[k] == row - 1 ? depth[k] + 1 : 1); seen[k] = row
                if (depth[k] == 9) bars++
            }
            start = -1
        }
        NR > 1 {
            if ($2 != row) { finish(last + 1); row = $2 }
            c = ($0 ~ /#808080|#000080/)
            if (c && start < 0) start = $1
            if (!c) finish($1)
            last = $1
        }
        END { finish(last + 1); print bars + 0 }'
}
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

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }

# The sample plant opens in three views.
(cd "$work" && exec "$viewer" "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the frame is titled with the file" window_shown "Panoscope - $work/plant/plant.dgn"
sleep 3
shot 01-plant
# The view windows live inside the frame; their three captions show in the picture.
if [ "$have_import" = 1 ]; then
    check "three view windows appear" test "$(caption_bars "$shots/01-plant.png")" = 3
fi

# "exit" asks; No keeps the program; a second "exit" and Yes end it with 0.
xdotool type --delay 20 "exit"; xdotool key Return
check "exit asks the question" window_shown "Exit"
shot 02-exit-question
xdotool key Escape
sleep 1
check "declining keeps the program running" kill -0 "$program_pid"
# The File menu's Exit asks the same question.
xdotool key alt+f; sleep 0.5; xdotool key x
check "the File menu's Exit asks" window_shown "Exit"
xdotool key Return
check "a confirmed exit ends with 0" ended_with 0
check "the settings file is written" grep -q "^PN Settings File Version 1.0" "$work/plant/plant.set"

# A project file: its master is generated beside it and opened in three views.
(cd "$work" && exec "$viewer" "$work/plant/plant.pni") >"$work/out4.txt" 2>"$work/err4.txt" &
program_pid=$!
check "a project's frame is titled with it" window_shown "Panoscope - $work/plant/plant.pni"
sleep 3
shot 04-project
if [ "$have_import" = 1 ]; then
    check "the project opens in three views" test "$(caption_bars "$shots/04-project.png")" = 3
fi
check "the project's master is written" test -s "$work/plant/plant.pn"
xdotool type --delay 20 "exit"; xdotool key Return
window_shown "Exit" && xdotool key Return
check "the project's run ends with 0" ended_with 0

# A missing start file: a message, and exit code 1 once it is acknowledged.
(cd "$work" && exec "$viewer" "$work/plant/absent.dgn") >"$work/out2.txt" 2>"$work/err2.txt" &
program_pid=$!
check "a missing file gets a note" window_shown "NOTE"
shot 03-missing-file
xdotool key Return
check "a missing file ends with 1" ended_with 1
check "the message names the file" grep -q "absent.dgn" "$work/err2.txt"

# A bad command line: usage and exit code 1.
"$viewer" -x >"$work/out3.txt" 2>"$work/err3.txt" &
program_pid=$!
window_shown "NOTE" && xdotool key Return
check "a bad option ends with 1" ended_with 1
check "a bad option shows the usage" grep -q "usage:" "$work/err3.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
