#!/bin/bash
# A tag deletion that the tag file cannot keep, asked through pn-api on the sample plant under Xvfb.
# The viewer runs with writes failing as on a full disk: the largest file it may write is smaller
# than its tag file, whose only tag stands past that size, and SIGXFSZ is ignored, so every write
# to the tag file fails. Functions 53 and 55 (deleting, placing and changing a tag) answer 31 at once,
# with no box waiting for anyone, and change nothing; function 20 still gives the tag's text and other
# requests are answered; the next start, with room to write,
# reads the tag back, and deleting it then is kept in the file. Screenshots go to the fourth
# argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

# call N TAG: sends a block naming the tag, leaves the reply in $work/reply.bin and prints the
# status line; a request still waiting after 20 s is cut off.
call() {
    python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<3i', $2, 0, 0))" |
        timeout 20 "$client" call "$1" - >"$work/reply.bin" 2>"$work/reply.err"
    tail -1 "$work/reply.err"
}
tag_text() { python3 -c "import sys; b=open('$work/reply.bin','rb').read(); print(b[8:-1].decode())"; }
# answers N TAG STATUS: the request answers that status line.
answers() { is "$(call "$1" "$2")" "$3"; }
# quick SECONDS COMMAND...: the command holds, and took less than that.
quick() {
    local limit=$1 start=$EPOCHREALTIME
    shift
    "$@" || return 1
    awk -v a="$start" -v b="$EPOCHREALTIME" -v l="$limit" 'BEGIN { exit !(b - a < l) }' ||
        { echo "it took longer than $limit s"; return 1; }
}
listed() { [ "$("$client" list 2>/dev/null | wc -l)" = 1 ]; }
# start_viewer LIMIT: the viewer on the sample, writing files of at most LIMIT KiB ("unlimited").
start_viewer() {
    (cd "$work" && trap '' XFSZ && ulimit -f "$1" && exec "$viewer" -m n "$work/plant/plant.dgn") \
        >>"$work/out.txt" 2>>"$work/err.txt" &
    program_pid=$!
}
stop_viewer() {
    kill "$program_pid" 2>/dev/null
    wait_until "the viewer to end" "$wait_limit" program_gone || kill -9 "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
tag_file=$work/plant/plant.tag
# 256 KiB of a block the reader skips, then tag 1.
python3 - "$tag_file" <<'PY'
import sys
block = "notes{" + "x" * (256 * 1024) + "}\r\n"
open(sys.argv[1], "wb").write((block + "tag{1 1 0 10 1 2 3\r\ntext{4\r\nkept}}\r\n").encode())
PY
before=$(md5sum <"$tag_file")

start_viewer 128
check "the viewer starts with its writes failing" window_shown "Panoscope - $work/plant/plant.dgn"
check "and enters itself in the registry" wait_until "the registry" "$wait_limit" listed
settle
check "function 53 answers 31 within 2 s" quick 2 answers 53 1 "status 31"
check "and again" quick 2 answers 53 1 "status 31"
# place TAG FLAGS TEXT: function 55 with a tag record at the design's origin; prints the status line.
place() {
    python3 -c "import struct,sys; t=b'$3'; sys.stdout.buffer.write(struct.pack('<iiI3i3i4Hii', $1, 0, $2, 1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, len(t)) + t)" |
        timeout 20 "$client" call 55 - 2>&1 >/dev/null | tail -1
}
places() { is "$(place "$1" "$2" "$3")" "$4"; }
check "placing tag 2 answers 31 within 2 s" quick 2 places 2 8 placed "status 31"
check "and the next number is still 2" is "$(call 56 0 >/dev/null; python3 -c "import struct; print(struct.unpack_from('<I', open('$work/reply.bin','rb').read())[0])")" 2
check "changing tag 1's text answers 31 within 2 s" quick 2 places 1 20 changed "status 31"
check "function 20 still gives the tag's text" is "$(call 20 1):$(tag_text)" "status 0:kept"
check "another request is answered" quick 2 answers 56 0 "status 0"
settle
shot 01-not-deleted
check "the tag file is as it was" is "$(md5sum <"$tag_file")" "$before"
stop_viewer

start_viewer unlimited
check "the viewer starts again" window_shown "Panoscope - $work/plant/plant.dgn"
check "and enters itself in the registry again" wait_until "the registry" "$wait_limit" listed
settle
check "the next start reads the tag back" is "$(call 20 1):$(tag_text)" "status 0:kept"
check "with room to write, function 53 deletes it" is "$(call 53 1)" "status 0"
check "and the file keeps the deletion" grep -q "^tag{1 1 1 " "$tag_file"
stop_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
