#!/bin/bash
# Terminate, hang-up and interrupt end a running viewer as its exit command does, on the sample plant
# under Xvfb: every file it keeps is written and its names in the interface directory are released.
# Each run changes the main view by a fit, has a client define a display set and place a tag, and is
# then stopped by a signal: while idle (a terminate followed at once by a hang-up, as a desktop
# session's end sends them), while a client's point request waits for the user, and while the exit
# question waits for its answer. The next start shows the same main view, the set and the tag.
# Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-150}" "${PN_E2E_LAST_DISPLAY:-159}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

py() { python3 -c "import struct,sys; $1"; }
# call N PYTHON-BYTES: sends the block, leaves the reply in $work/reply.bin and prints the status line.
call() {
    py "sys.stdout.buffer.write($2)" | timeout 30 "$client" call "$1" - >"$work/reply.bin" 2>"$work/reply.err"
    tail -1 "$work/reply.err"
}
reply() { python3 -c "import struct,sys; b=open('$work/reply.bin','rb').read(); $1"; }
name256() { echo "b'$1'.ljust(256, b'\\0')"; }
# define ID NAME LINE: function 10's block for a set of one criterion.
define() { echo "struct.pack('<HH', $1, 0) + $(name256 "$2") + struct.pack('<II', 0, 1) + $(name256 "$3") + bytes(256)"; }
listed() { [ "$("$client" list 2>/dev/null | wc -l)" = 1 ]; }
plant=$work/plant
view_of() { "$client" get-view 0 2>/dev/null | grep -E '^(target|eye) '; }

start_viewer() {
    (cd "$plant" && exec "$viewer" -m y "$plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts" window_shown "Panoscope - $plant/plant.dgn"
    check "and enters itself in the registry" wait_until "the registry" "$wait_limit" listed
    settle
}

# change_things SET-ID NAME TAG-TEXT: a fit to the low quarter of the design, a set defined by a
# client and a tag placed by a client; the main view afterwards goes to $work/view.txt.
change_things() {
    local quarter next tx ty tz
    quarter=$(python3 - "$client" <<'PY'
import struct, subprocess, sys
r = subprocess.run([sys.argv[1], 'call', '8'], capture_output=True).stdout
lo, hi = struct.unpack('<3i', r[:12]), struct.unpack('<3i', r[12:24])
mid = [(a + b) // 2 for a, b in zip(lo, hi)]
print(repr(struct.pack('<ii3i3i', 0, 0, *lo, *mid[:2], hi[2])))
PY
)
    check "a fit to part of the design changes the main view" is "$(call 14 "$quarter")" "status 0"
    view_of >"$work/view.txt"
    check "function 10 defines set $1" is "$(call 10 "$(define "$1" "$2" ' FIND Level 10')")" "status 0"
    next=$(call 56 "bytes(12)" >/dev/null; reply 'print(struct.unpack_from("<I",b)[0])')
    read -r tx ty tz < <("$client" get-view 0 2>/dev/null | awk '/^target/ { print $2, $3, $4 }')
    tag_number=$next
    check "function 55 places tag $next" is "$(call 55 "struct.pack('<iiI3i3i4Hii', $next, 0, 9, $tx, $ty, $tz, $tx, $ty, $tz, 0, 0, 0, 0, 0, len(b'$3')) + b'$3'")" "status 0"
}

# ended_by_signal: the viewer ends with the stop's code, its names released.
# names_released PID: no socket of a viewer, nor that viewer's wake file, is left (the lock files of
# the registry's slots stay for the next viewer).
names_released() {
    ! ls "$PN_API_DIR" 2>/dev/null | grep -qE "\.sock\$|_wake_$1\$" ||
        { echo "left behind: $(ls "$PN_API_DIR" | tr '\n' ' ')"; return 1; }
}
ended_by_signal() {
    local pid=$program_pid
    check "the viewer ends with the stop's code" ended_with 255
    check "its registry entry is gone" is "$("$client" list 2>/dev/null | wc -l)" 0
    check "its socket and wake files are gone" names_released "$pid"
}

# kept SET-ID NAME TAG-TEXT: the files hold the set and the tag, and the next start shows the view,
# the set and the tag.
kept() {
    check "the display-set file holds set $1" grep -q "^ $1 $2\$" "$plant/plant.dst"
    check "the settings file was written" stamp_differs "$plant/plant.set" "$settings_before"
    start_viewer
    check "the next start shows the same main view" is "$(view_of)" "$(cat "$work/view.txt")"
    check "set $1 is there" is "$(call 34 "struct.pack('<HH', $1, 0) + bytes(256)"; reply 'print(b[:256].rstrip(b"\0").decode())')" \
        "status 0
$2"
    check "and tag $tag_number" is "$(call 20 "struct.pack('<3i', $tag_number, 0, 0)"; reply 'print(b[8:-1].decode())')" \
        "status 0
$3"
    kill -TERM "$program_pid"
    check "the viewer ends again" ended_with 255
}

"$sample" "$plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }

# A terminate while idle, followed at once by a hang-up.
start_viewer
change_things 20 "signal set" "kept at logout"
settings_before=$(file_stamp "$plant/plant.set")
shot 01-changed
kill -TERM "$program_pid"
kill -HUP "$program_pid"
ended_by_signal
kept 20 "signal set" "kept at logout"

# A hang-up while a client's point request waits for the user.
start_viewer
change_things 21 "hangup set" "kept in a wait"
settings_before=$(file_stamp "$plant/plant.set")
py "sys.stdout.buffer.write(b'Pick a point'.ljust(260, b'\0'))" >"$work/prompt.bin"
timeout 60 "$client" call 6 "$work/prompt.bin" >/dev/null 2>"$work/point.txt" &
point_client=$!
busy() { ! viewer_idle 200; }
check "the point request waits for the user" wait_until "the point prompt" "$wait_limit" busy
shot 02-point-prompt
kill -HUP "$program_pid"
ended_by_signal
wait "$point_client" 2>/dev/null
kept 21 "hangup set" "kept in a wait"

# An interrupt while the exit question waits for its answer.
start_viewer
change_things 22 "interrupt set" "kept in a form"
settings_before=$(file_stamp "$plant/plant.set")
xdotool mousemove --sync 450 300
# A question that waits for the user leaves the viewer idle: it is seen on the screen.
check "the exit question is up" changes 600x200+300+300 type_keyin "exit"
shot 03-exit-question
kill -INT "$program_pid"
ended_by_signal
kept 22 "interrupt set" "kept in a form"

# A terminate while the user's own exit shows that a file could not be written: that box ends, and
# the files after it are still tried, with their failures said on standard error. The viewer writes
# files of at most 128 KiB here, and its settings, display-set and view files hold more lines that
# it keeps than that.
full=$work/full
"$sample" "$full" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
python3 - "$full" <<'PY'
import sys
pad = "".join("kept_%03d %s\n" % (i, "x" * 1900) for i in range(100))
for name, head in (("plant.set", ""), ("plant.dst", ""), ("plant.pvf", "\n[HEADER INFO]\n")):
    path = sys.argv[1] + "/" + name
    first, rest = open(path).read().split("\n", 1)
    open(path, "w").write(first + "\n" + head + pad + rest)
PY
(cd "$full" && trap '' XFSZ && ulimit -f 128 && exec "$viewer" -m n "$full/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts with its writes failing" window_shown "Panoscope - $full/plant.dgn"
check "and enters itself in the registry" wait_until "the registry" "$wait_limit" listed
settle
xdotool mousemove --sync 450 300
type_keyin "exit"
xdotool key Return
check "the user's exit shows a box" window_shown NOTE
shot 04-exit-box
kill -TERM "$program_pid"
kill -HUP "$program_pid"
check "the terminate ends the viewer, no box waiting" ended_with 255
said() { grep -qF -- "$1" "$work/err.txt" || { echo "standard error lacks: $1"; return 1; }; }
check "the display-set file was still tried" said "cannot write $full/plant.dst: File too large"
check "and the view file" said "cannot write $full/plant.pvf: File too large"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
