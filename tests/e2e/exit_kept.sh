#!/bin/bash
# Files kept at exit that cannot be written, on the sample plant under Xvfb. The viewer runs with
# writes failing as on a full disk: the largest file it may write is smaller than its settings,
# display-set and view files, which hold more lines that it keeps than that size, and SIGXFSZ is
# ignored. A client's function 37, through either protocol, ends the viewer at once with no box
# waiting for anyone: each file that cannot be written is named on standard error with the system's
# reason, and every file stays as it was. The user's own exit shows the failures in boxes and ends
# once they are acknowledged. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-140}" "${PN_E2E_LAST_DISPLAY:-149}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

listed() { [ "$("$client" list 2>/dev/null | wc -l)" = 1 ]; }
# start_viewer LIMIT: the viewer on the sample, writing files of at most LIMIT KiB, its standard
# error in $work/err.txt.
start_viewer() {
    : >"$work/err.txt"
    (cd "$work" && trap '' XFSZ && ulimit -f "$1" && exec "$viewer" -m n "$work/plant/plant.dgn") \
        >>"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts with its writes failing" window_shown "Panoscope - $work/plant/plant.dgn"
    check "and enters itself in the registry" wait_until "the registry" "$wait_limit" listed
    settle
}
# ends_within SECONDS: the viewer ends within that time, with code 0; one that does not is killed.
ends_within() {
    if ! wait_until "the viewer to end" "$1" program_gone; then
        shot "$2-still-running"
        kill -9 "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
        program_pid=""
        return 1
    fi
    ended_with 0
}
said() { grep -qF -- "$1" "$work/err.txt" || { echo "standard error lacks: $1"; return 1; }; }
# reasons_said: standard error names each file that could not be written, with the reason.
reasons_said() {
    said "Error opening settings file for write, $plant/plant.set" &&
        said "cannot write $plant/plant.set: File too large" &&
        said "Error opening display set file for write, $plant/plant.dst" &&
        said "cannot write $plant/plant.dst: File too large" &&
        said "cannot write $plant/plant.pvf: File too large"
}
sums() { md5sum "$plant/plant.set" "$plant/plant.dst" "$plant/plant.pvf"; }

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
plant=$work/plant
# 190 KiB of lines that each reader keeps and writes back, after the version line.
python3 - "$plant" <<'PY'
import sys
pad = "".join("kept_%03d %s\n" % (i, "x" * 1900) for i in range(100))
for name, head in (("plant.set", ""), ("plant.dst", ""), ("plant.pvf", "\n[HEADER INFO]\n")):
    path = sys.argv[1] + "/" + name
    first, rest = open(path).read().split("\n", 1)
    open(path, "w").write(first + "\n" + head + pad + rest)
PY
before=$(sums)

# The message protocol's function 37.
start_viewer 128
check "function 37 answers 0" is "$(timeout 20 "$client" call 37 - </dev/null 2>&1 >/dev/null | tail -1)" "status 0"
check "the viewer ends within 20 s, no box waiting" ends_within 20 01-message
check "standard error says why each file was not written" reasons_said
check "every file is as it was" is "$(sums)" "$before"

# The polled protocol's function 37.
start_viewer 128
check "the polled function 37 answers 0" \
    is "$(timeout 20 "$client" --polled call 37 - </dev/null 2>&1 >/dev/null | tail -1)" "status 0"
check "the viewer ends within 20 s, no box waiting" ends_within 20 02-polled
check "standard error says why each file was not written" reasons_said
check "every file is as it was" is "$(sums)" "$before"

# The user's own exit: the failures wait in boxes until the user has read them.
start_viewer 128
type_keyin "exit"
xdotool key Return
check "the user's exit shows a box" window_shown NOTE
shot 03-user-exit-box
boxes=0
while [ -n "$program_pid" ] && ! program_gone && [ "$boxes" -lt 10 ]; do
    settle
    program_gone && break
    boxes=$((boxes + 1))
    xdotool key Return
done
check "boxes waited for the user" test "$boxes" -ge 2
check "the boxes acknowledged, the viewer ends" ends_within 20 04-user
check "every file is as it was" is "$(sums)" "$before"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
