#!/bin/bash
# The key-in line around the clients' requests for input, under Xvfb on the sample plant. A point
# request (function 6) shows "location>" of its own, and "+" typed there gives the main view's
# target as the first point after start-up; once it has ended the line shows "CMD>" again and a
# typed "toggle shade" shades the view. A key-in request (function 4) shows its own prompt over an
# empty box and sends only what was typed there, then gives back "CMD>" with the user's half-typed
# command. So do a locate request (function 5) cancelled with the right button, a point request whose
# client went away, and the polled protocol's point (answered, and abandoned by its client), locate
# and key-in requests. While the user's own "measure" waits
# for its start point a client's point request takes over, and after it the command's prompt, legend
# and half-typed point are back. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
api_client=$(realpath "$3")
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-170}" "${PN_E2E_LAST_DISPLAY:-179}"
export HOME=$work XDG_CONFIG_HOME=$work

# On the 1280 by 1024 screen: the main view's centre, the right halves of the strip's two rows
# (field 2, the prompt of the work in progress, above field 4, the key-in line), field 3 (the
# legend), the main view and the text window's text.
main_x=450 main_y=300
field2=636x16+642+987
field3=636x16+2+1007
field4=636x16+642+1007
main_region=860x700+40+120
text_window=280x90+960+860

# same A B BOX...: in each box the two screenshots differ in fewer than 20 pixels.
same() {
    local a=$1 b=$2 box n
    shift 2
    for box in "$@"; do
        n=$(compare -metric AE -extract "$box" "$shots/$a.png" "$shots/$b.png" null: 2>&1 | cut -d' ' -f1)
        [ "${n%.*}" -lt 20 ] || { echo "$a and $b differ in $n pixels at $box"; return 1; }
    done
}
differ() { ! same "$@" >/dev/null; }
# lit SHOT: the main view's pixels that are not near black.
lit() { convert "$shots/$1.png" -crop $main_region +repage -threshold 10% -format "%[fx:int(mean*w*h)]" info:; }
# more_lit BEFORE AFTER: the main view shows half as many lit pixels again after as before (faces, not
# lines); fewer_lit the other way round.
more_lit() {
    local a b
    a=$(lit "$1") b=$(lit "$2")
    echo "lit pixels $a, then $b"
    [ $((b * 2)) -gt $((a * 3)) ]
}
fewer_lit() { more_lit "$2" "$1"; }
# block PYTHON: writes the bytes the expression gives to $work/block.bin.
block() { python3 -c "import struct, sys; sys.stdout.buffer.write($1)" >"$work/block.bin"; }
# ask ARGS...: a request of pn-api in the background, its reply in $work/reply.bin, its status in
# $work/reply.txt; asked_pid is its process.
ask() {
    : >"$work/reply.txt"
    "$api_client" "$@" >"$work/reply.bin" 2>"$work/reply.txt" &
    asked_pid=$!
}
answered() { ! kill -0 "$asked_pid" 2>/dev/null; }
wait_answer() { wait_until "the request's answer" "$wait_limit" answered; wait "$asked_pid"; }
reply_word() { python3 -c "import struct,sys; print(struct.unpack_from('<i', open(sys.argv[1],'rb').read(), $1)[0])" "$work/reply.bin"; }
reply_text() { python3 -c "import sys; print(open(sys.argv[1],'rb').read()[$1:$1 + 256].split(b'\0')[0].decode())" "$work/reply.bin"; }
# shows_as SHOT BOX...: screenshots until the boxes look as they do in SHOT.
looks_like() {  # looks_like SHOT BOX... NEW
    local args=("$@")
    local name=${args[-1]}
    unset 'args[-1]'
    same "${args[0]}" "$name" "${args[@]:1}" >/dev/null
}
shows_as() { shot_until "$1-again" looks_like "$@"; }
keyin() { xdotool type --delay 20 "$1"; xdotool key Return; }
click() { xdotool mousemove --sync "$1" "$2" click "${3:-1}"; }
toggle_shade_shades() {
    local before=$1 after=$2
    keyin "toggle shade"
    settle
    shot "$after"
    if [ "$3" = on ]; then more_lit "$before" "$after"; else fewer_lit "$before" "$after"; fi
}

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
(cd "$work/plant" && exec "$viewer" -m y "$work/plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $work/plant/plant.dgn"
settle
xdotool mousemove --sync $main_x $main_y
settle
shot 01-start

# A point request: its own prompt, a typed "+" gives the last input point, which start-up set to
# the main view's target.
target=$("$api_client" get-view 0 2>/dev/null | awk '$1 == "target" { printf "%d %d %d", $2, $3, $4; exit }')
block "b'client point?'.ljust(260, b'\0')"
ask call 6 "$work/block.bin"
settle
shot 02-point-asked
check "the point request shows its prompt in field 2" differ 01-start 02-point-asked $field2
check "and a key-in prompt of its own in field 4" differ 01-start 02-point-asked $field4
keyin "+"
wait_answer
check "the point typed answers done" is "$(tail -1 "$work/reply.txt")" "status 0"
check "a lone + after start-up gives the main view's target ($target)" \
    is "$(reply_word 0) $(reply_word 4) $(reply_word 8)" "$target"
settle
shot 03-point-given
check "the key-in line shows CMD> again" same 01-start 03-point-given $field4 $field2
check "and a typed toggle shade shades the view" toggle_shade_shades 03-point-given 04-shaded on

# A key-in request while the user has half typed a command: its own prompt, an empty box, only
# what is typed after it, and the half-typed command back afterwards.
xdotool type --delay 20 "ij"
settle
shot 05-half-typed
check "the half-typed command shows" differ 04-shaded 05-half-typed $field4
block "struct.pack('<ii', 1, 1) + b'name?\0Type a name\0'"
ask call 4 "$work/block.bin"
settle
shot 06-keyin-asked
check "the key-in request shows its own prompt over an empty box" differ 05-half-typed 06-keyin-asked $field4
check "and its text in field 2" differ 05-half-typed 06-keyin-asked $field2
keyin "hello"
wait_answer
check "the key-in request answers what was typed for it" is "$(reply_word 0) $(reply_text 4)" "0 hello"
settle
shot 07-keyin-given
check "CMD> comes back with the half-typed command" same 05-half-typed 07-keyin-given $field4 $field2
xdotool key BackSpace BackSpace
check "which the user can still edit away" shows_as 01-start $field4
check "and typed commands run again" toggle_shade_shades 04-shaded 08-wireframe off

# A locate request ended with the right button.
block "b'client element?'.ljust(260, b'\0')"
ask call 5 "$work/block.bin"
settle
shot 09-locate-asked
check "the locate request shows its prompt" differ 08-wireframe 09-locate-asked $field2
click $main_x $main_y 3
wait_answer
check "the locate request ended by the right button answers no element" is "$(reply_word 12)" 0
settle
shot 10-locate-ended
check "the key-in line shows CMD> again after the locate" same 01-start 10-locate-ended $field4 $field2
check "and typed commands run" toggle_shade_shades 10-locate-ended 11-shaded on

# A point request whose client goes away.
block "b'client point?'.ljust(260, b'\0')"
ask call 6 "$work/block.bin"
settle
shot 12-point-asked
kill "$asked_pid"
wait "$asked_pid" 2>/dev/null
check "the key-in line shows CMD> again once the client has gone" shows_as 01-start $field4 $field2
check "and typed commands run" toggle_shade_shades 11-shaded 13-wireframe off

# A point request of the polled protocol answered by a click: its prompt at +36 of the record.
block "bytes(20) + b'polled point?'.ljust(256, b'\0')"
ask --polled call 6 "$work/block.bin"
settle
shot 14-polled-asked
check "the polled point request shows its prompt" differ 13-wireframe 14-polled-asked $field2
click $main_x $main_y
wait_answer
check "the polled point request answers done" is "$(tail -1 "$work/reply.txt")" "status 0"
settle
shot 15-polled-given
check "the key-in line shows CMD> again after the polled request" same 01-start 15-polled-given $field4 $field2
check "and typed commands run" toggle_shade_shades 15-polled-given 16-shaded on

# A polled point request whose client goes away.
block "bytes(20) + b'polled point?'.ljust(256, b'\0')"
ask --polled call 6 "$work/block.bin"
settle
shot 16-polled-asked-again
check "the polled point request shows its prompt again" differ 16-shaded 16-polled-asked-again $field2
kill "$asked_pid"
wait "$asked_pid" 2>/dev/null
check "the key-in line shows CMD> again once the polled client has gone" shows_as 01-start $field4 $field2

# A polled locate ended with the right button (its prompt at +36), then a polled key-in request
# (its prompt at +24 and field 2's text at +280) answered by typing.
block "bytes(20) + b'polled element?'.ljust(256, b'\0')"
ask --polled call 5 "$work/block.bin"
settle
shot 16a-polled-locate
check "the polled locate shows its prompt" differ 16-shaded 16a-polled-locate $field2
click $main_x $main_y 3
wait_answer
settle
shot 16b-polled-locate-ended
check "the key-in line shows CMD> again after the polled locate" same 01-start 16b-polled-locate-ended $field4 $field2
block "struct.pack('<i', 1) + bytes(4) + b'polled name?'.ljust(256, b'\0') + b'Type a name'.ljust(256, b'\0')"
ask --polled call 4 "$work/block.bin"
settle
shot 16c-polled-keyin
check "the polled key-in request shows its own prompt" differ 16b-polled-locate-ended 16c-polled-keyin $field4 $field2
keyin "polled"
wait_answer
check "and answers what was typed for it" is "$(reply_text 264)" polled
settle
shot 16d-polled-keyin-given
check "the key-in line shows CMD> again after the polled key-in" same 01-start 16d-polled-keyin-given $field4 $field2

# The user's measure waits for its start point, with a point half typed; a client's point request
# takes over and is cancelled; the measure's prompt, legend and typed text are back.
keyin "measure"
settle
xdotool type --delay 20 "12,"
settle
shot 17-measure-waits
check "measure shows its prompt and legend" differ 16-shaded 17-measure-waits $field2 $field3
block "b'client point?'.ljust(260, b'\0')"
ask call 6 "$work/block.bin"
settle
shot 18-client-over-measure
check "the client's prompt takes field 2 over" differ 17-measure-waits 18-client-over-measure $field2
check "and its key-in prompt comes without the measure's typed point" \
    differ 17-measure-waits 18-client-over-measure $field4
click $main_x $main_y 3
wait_answer
check "the client's request cancelled answers a cancel word" test "$(reply_word 16)" != 0
settle
shot 19-measure-resumed
check "measure resumes with its prompt, legend and typed point" \
    same 17-measure-waits 19-measure-resumed $field2 $field3 $field4
# The measure takes the point typed on: its report fills the text window. A right click goes back
# to the start point, a second ends the measure.
xdotool type --delay 20 "0,0"
xdotool key Return
settle
shot 20-measure-report
check "the measure reports the point typed on in the text window" differ 19-measure-resumed 20-measure-report $text_window
click $main_x $main_y 3
settle
click $main_x $main_y 3
settle
shot 21-measure-ended
check "after the measure the key-in line shows CMD> again" same 01-start 21-measure-ended $field4

stop_viewer
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
