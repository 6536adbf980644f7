#!/bin/bash
# The seed text of a new tag on the sample plant under Xvfb. A seed of 2,000,000 short lines (35 MB)
# is longer than a tag's text may be: placing the tag is refused with a word in the text window,
# nothing is written to the tag file, and after a restart the next tag still gets number 1. A FIFO
# where the seed file belongs holds nothing up: the text window opens empty and the tag typed there
# is placed as tag 1. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ "$have_import" = 1 ] || { echo "ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-160}" "${PN_E2E_LAST_DISPLAY:-169}"
export HOME=$work/home XDG_CONFIG_HOME=$work
export PN_TAGSEED_DIR=$work/seed
mkdir -p "$HOME" "$PN_TAGSEED_DIR"

keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
click() { xdotool mousemove --sync "$1" "$2" click 1; settle; }
# The text window's accept button while it edits a text, on the 1280 by 1024 screen.
accept_text() { click 1234 851; }
next_number() {
    python3 -c "import sys; sys.stdout.buffer.write(bytes(12))" | timeout 30 "$client" call 56 - 2>/dev/null |
        python3 -c "import struct,sys; print(struct.unpack_from('<I', sys.stdin.buffer.read())[0])"
}
listed() { [ "$("$client" list 2>/dev/null | wc -l)" = 1 ]; }
plant=$work/plant
tag_file=$plant/plant.tag
start_viewer() {
    (cd "$plant" && exec "$viewer" -m n "$plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts" window_shown "Panoscope - $plant/plant.dgn"
    check "and enters itself in the registry" wait_until "the registry" "$wait_limit" listed
    settle
    xdotool mousemove --sync 450 300
    settle
}
# text_window_says WORDS: the text window's rows, read back through the interface, hold the words.
text_window_says() {
    timeout 30 "$client" call 57 - </dev/null 2>/dev/null | tail -c +261 | tr '\0' '\n' | grep -qF -- "$1"
}

"$sample" "$plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
rm -f "$tag_file"
python3 - "$PN_TAGSEED_DIR/tagseed.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("".join("seed line %07d\n" % i for i in range(2000000)))
PY

start_viewer
check "the new tag would be number 1" is "$(next_number)" 1
keyin "place tag"
click 600 300
shot 01-long-seed
accept_text
check "the refusal is said in the text window" wait_until "the refusal" "$wait_limit" \
    text_window_says "16777216 characters."
shot 02-refused
check "the tag file holds no tag" bash -c "! grep -q '^tag{' '$tag_file'"
check "the next number is still 1" is "$(next_number)" 1
kill -TERM "$program_pid"
check "the viewer ends" ended_with 255

rm -f "$PN_TAGSEED_DIR/tagseed.txt"
mkfifo "$PN_TAGSEED_DIR/tagseed.txt"
start_viewer
check "after a restart the next number is still 1" is "$(next_number)" 1
keyin "place tag"
click 600 300
xdotool type --delay 40 "Short"
before=$(file_stamp "$tag_file")
accept_text
check "with a FIFO as the seed the tag typed is written" wait_file_changed "$tag_file" "$before"
shot 03-fifo-seed
check "as the only tag 1 of the file" is "$(grep -c "^tag{1 1 " "$tag_file")" 1
check "with the text typed alone" grep -q $'^text{5\r$' "$tag_file"
kill -TERM "$program_pid"
check "the viewer ends again" ended_with 255

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
