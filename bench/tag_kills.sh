#!/bin/bash
# Kills the viewer at random moments while a client places tags through the programming interface,
# and checks that no tag answered as placed is lost. The viewer runs on the sample plant on its own
# Xvfb display; a client places tags one after another with function 55 (most texts short, one in
# ten between 50 and 500 KB, so that kills also land inside long appends), while the viewer is killed
# (signal 9) after a random time and started again. After each start the script checks that the
# viewer has read the tag file: every tag answered since the last start is read back with its text
# (function 20), and the next number (function 56) follows every answered one. At the end every
# answered tag is read back once more.
# Usage: bench/tag_kills.sh BUILD_DIR [PLACEMENTS] [KILLS] [FIRST_DISPLAY LAST_DISPLAY]
# Takes minutes: not part of ./check. Prints the placements answered, the kills, the starts, the
# tag file's size and the tags lost (0 when sound); exits 1 when a tag was lost or a start failed.
set -u
build=$(cd "${1:-build}" && pwd)
placements=${2:-1000}
kills=${3:-30}
first_display=${4:-300}
last_display=${5:-319}
client=$build/bin/pn-api
work=$(mktemp -d)
viewer=""
xvfb=""
stop() {
    [ -n "$viewer" ] && kill -9 "$viewer" 2>/dev/null && wait "$viewer" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    viewer="" xvfb=""
}
trap 'stop; rm -rf "$work"' EXIT

for n in $(seq "$first_display" "$last_display"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    kill -0 "$xvfb" 2>/dev/null && break
    xvfb=""
done
[ -n "$xvfb" ] || { echo "no free display in $first_display..$last_display"; exit 1; }
export DISPLAY=:$n QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work PN_API_DIR=$work/api
"$build/bin/pn-sample" "$work/plant" >/dev/null || exit 1
# Start-up messages (a repaired tag file among them) are kept in a log that exists.
: >"$work/start.log"

starts=0
start_viewer() {
    (cd "$work/plant" && exec "$build/bin/panoscope" -m n -l "$work/start.log" "$work/plant/plant.dgn") \
        >>"$work/viewer.out" 2>>"$work/viewer.err" &
    viewer=$!
    starts=$((starts + 1))
    local end=$((SECONDS + 120))
    until "$client" list 2>/dev/null | grep -qw "$viewer"; do
        kill -0 "$viewer" 2>/dev/null && [ $SECONDS -lt $end ] || { echo "start $starts failed"; exit 1; }
        sleep 0.2
    done
    "$client" wait-idle 60000 >/dev/null 2>&1
}

# call N BLOCK-AS-PYTHON: the status the viewer answered ("none" when it answered nothing); the
# reply's bytes are left in $work/reply.bin.
call() {
    python3 -c "import struct,sys; sys.stdout.buffer.write($2)" >"$work/block.bin"
    if "$client" call "$1" "$work/block.bin" >"$work/reply.bin" 2>"$work/reply.err"; then
        tail -1 "$work/reply.err" | awk '{print $2}'
    else
        echo none
    fi
}
next_number() {
    [ "$(call 56 'bytes(12)')" = 0 ] || return 1
    python3 -c "import struct; print(struct.unpack_from('<i', open('$work/reply.bin','rb').read())[0])"
}
# The text of tag N: a line that names it, padded to a length chosen from N.
text_of() {
    python3 -c "
import random; n = $1; r = random.Random(n)
size = r.randint(50000, 500000) if r.random() < 0.1 else r.randint(20, 200)
line = 'kill run tag %d ' % n
print((line * (size // len(line) + 1))[:size], end='')"
}
place() {
    local n=$1
    text_of "$n" >"$work/text.bin"
    call 55 "struct.pack('<iiI3i3i4Hii', $n, 0, 9, 1000, 2000, 300, 1000 + $n, 2000, 400, 0, 0, 0, 0, 0,
        len(open('$work/text.bin','rb').read())) + open('$work/text.bin','rb').read() + bytes(4)"
}
# found N: whether tag N is read back with its text.
found() {
    [ "$(call 20 "struct.pack('<3i', $1, 0, 0)")" = 0 ] || return 1
    text_of "$1" >"$work/want.bin"
    python3 -c "
import sys; b = open('$work/reply.bin','rb').read()
sys.exit(0 if b[8:-1] == open('$work/want.bin','rb').read() else 1)"
}

: >"$work/answered.txt"
: >"$work/unchecked.txt"
lost=0
check_start() {
    local n next
    while read -r n; do
        found "$n" || { echo "tag $n was answered as placed and is gone after start $starts"; lost=$((lost + 1)); }
    done <"$work/unchecked.txt"
    : >"$work/unchecked.txt"
    next=$(next_number) || { echo "start $starts: no next number"; exit 1; }
    local highest
    highest=$(sort -n "$work/answered.txt" | tail -1)
    if [ -n "$highest" ] && [ "$next" -le "$highest" ]; then
        echo "start $starts offers number $next, at or below the answered tag $highest"
        lost=$((lost + 1))
    fi
}

start_viewer
check_start
killed=0 answered=0 n=""
kill_at=$((SECONDS + RANDOM % 4 + 1))
while [ "$answered" -lt "$placements" ] || [ "$killed" -lt "$kills" ]; do
    if [ $SECONDS -ge $kill_at ] && [ "$killed" -lt "$kills" ]; then
        # A kill at a random moment of the placement running in the background.
        n=$(next_number) || n=""
        if [ -n "$n" ]; then
            place "$n" >"$work/status.txt" &
            placer=$!
            sleep "0.$((RANDOM % 1000))"
            kill -9 "$viewer" 2>/dev/null
            wait "$placer"
            wait "$viewer" 2>/dev/null
            if [ "$(cat "$work/status.txt")" = 0 ]; then
                echo "$n" >>"$work/answered.txt"
                echo "$n" >>"$work/unchecked.txt"
                answered=$((answered + 1))
            fi
        else
            kill -9 "$viewer" 2>/dev/null
            wait "$viewer" 2>/dev/null
        fi
        killed=$((killed + 1))
        start_viewer
        check_start
        kill_at=$((SECONDS + RANDOM % 4 + 1))
        n=""
        continue
    fi
    # The number the last answer implies, asked again after anything else.
    [ -n "${n:-}" ] || n=$(next_number) || continue
    if [ "$(place "$n")" = 0 ]; then
        echo "$n" >>"$work/answered.txt"
        echo "$n" >>"$work/unchecked.txt"
        answered=$((answered + 1))
        n=$((n + 1))
    else
        n=""
    fi
done
# A last start reads everything: every answered tag is read back.
kill -9 "$viewer" 2>/dev/null
wait "$viewer" 2>/dev/null
start_viewer
cp "$work/answered.txt" "$work/unchecked.txt"
check_start
size=$(stat -c %s "$work/plant/plant.tag")
echo "placements answered $answered, kills $killed, starts $starts, tag file $size bytes, tags lost $lost"
echo "repairs of a tag block cut short: $(grep -c "written only in part" "$work/start.log")"
[ "$lost" = 0 ]
