#!/bin/bash
# Display sets and tags driven through pn-api on the sample plant under Xvfb: a set defined by a
# client is listed, and each of its elements described with the right level, file path and set name;
# refused definitions change nothing; hiding the set takes it off the screen and showing it puts it
# back; a label set on an element moves it into the set that looks for it; a tag placed, found and
# deleted, and an annotation placed and deleted, leave handles that answer 23, as a forged handle
# does. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ "$have_import" = 1 ] || { echo "ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-110}" "${PN_E2E_LAST_DISPLAY:-119}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

py() { python3 -c "import struct,sys; $1"; }
# call N PYTHON-BYTES: sends the block, leaves the reply in $work/reply.bin and prints the status line.
call() {
    py "sys.stdout.buffer.write($2)" | "$client" call "$1" - >"$work/reply.bin" 2>"$work/reply.err"
    tail -1 "$work/reply.err"
}
reply() { python3 -c "import struct,sys; b=open('$work/reply.bin','rb').read(); $1" "${@:2}"; }
name256() { echo "b'$1'.ljust(256, b'\\0')"; }
# define ID FLAGS NAME LINE...: function 10's block
define() {
    local id=$1 flags=$2 name=$3
    shift 3
    local lines="" l
    for l in "$@"; do lines="$lines + $(name256 "$l")"; done
    echo "struct.pack('<HH', $id, $flags) + $(name256 "$name") + struct.pack('<II', 0, $#) $lines + bytes(256)"
}
by_id() { echo "struct.pack('<HH', $1, ${2:-0}) + bytes(256)"; }
main_region=860x700+40+120
changed_pixels() {  # changed_pixels A B: pixels of the main view that differ between two shots
    convert "$shots/$1.png" -crop $main_region +repage "$work/a.png"
    convert "$shots/$2.png" -crop $main_region +repage "$work/b.png"
    compare -metric AE -fuzz 8% "$work/a.png" "$work/b.png" null: 2>&1
}

"$sample" "$work/plant" >/dev/null || exit 1
(cd "$work/plant" && exec "$viewer" -m n "$work/plant/plant.dgn") >"$work/viewer.out" 2>"$work/viewer.err" &
program_pid=$!
one_viewer() { [ "$("$client" list | wc -l)" = 1 ]; }
wait_until "the viewer's record" 90 one_viewer
check "the viewer is idle" "$client" wait-idle 60000
# The views drawn once more, so that later pictures are drawn the same way as this one.
call 25 "struct.pack('<I', 7)" >/dev/null
settle
shot 01-start

# A set of the process lines (level 10), listed and described element by element.
check "function 10 defines the set" is "$(call 10 "$(define 40 0 'api pipes' ' FIND Level 10')")" "status 0"
check "and answers the views to refresh" is "$(reply 'print(len(b))')" 4
check "function 12 lists it" is "$(call 12 "$(by_id 40)")" "status 0"
reply 'n=struct.unpack_from("<I",b)[0]; print(n); [print(h) for h in struct.unpack_from("<%dI"%n,b,4)]' \
    >"$work/handles.txt"
elements=$(head -1 "$work/handles.txt")
check "the set has elements" test "$elements" -gt 0
check "as many handles as it says" is "$(($(wc -l <"$work/handles.txt") - 1))" "$elements"
check "pn-api elements lists the same handles" is "$("$client" elements 40 2>/dev/null)" "$(tail -n +2 "$work/handles.txt")"
check "and pn-api find finds the same elements" is "$("$client" find "FIND Level 10" 2>/dev/null | sort)" \
    "$(tail -n +2 "$work/handles.txt" | sort)"
# A failure status is no success: pn-api says what it means and exits with 3.
refused() { "$client" "$@" >/dev/null 2>"$work/refused.err"; echo "$? $(head -1 "$work/refused.err")"; }
check "pn-api elements of a set that does not exist fails with its meaning" is "$(refused elements 99)" \
    "3 pn-api: the viewer answered 11: display-set id outside 1 to 500 or not in use"
check "and so does a misspelt find" is "$(refused find "FIMD Level 10")" \
    "3 pn-api: the viewer answered 12: definition or search text not accepted, or nothing found"
long="FIND Level $(printf '31,%.0s' $(seq 90))10"
check "a criterion longer than a line is refused before it is cut" is "$(refused find "$long")" \
    "2 pn-api: criterion 1 holds ${#long} bytes, more than the 255 a line may hold"
bad=0
for h in $(tail -n +2 "$work/handles.txt"); do
    [ "$(call 13 "struct.pack('<II', $h, 0)")" = "status 0" ] || { bad=$((bad + 1)); continue; }
    reply 'import os
level = struct.unpack_from("<I", b, 8)[0]
count, lowest = struct.unpack_from("<HH", b, 24)
text = lambda at: b[at:b.index(0, at)].decode() if at else ""
path, dset = text(struct.unpack_from("<I", b, 0)[0]), text(struct.unpack_from("<I", b, 28)[0])
print(level, count >= 1, os.path.isfile(path), os.path.dirname(path) == sys.argv[1], dset)' "$work/plant" \
        >"$work/element.txt"
    read -r level counted real_file same_dir dset <"$work/element.txt"
    [ "$level $counted $real_file $same_dir" = "10 True True True" ] || bad=$((bad + 1))
    # Sets 1 to 39 come first: the lowest id is the sample's process lines; ours is in the id set.
    reply 'words = struct.unpack_from("<16I", b, 32); sys.exit(0 if words[40 >> 5] >> (40 & 31) & 1 else 1)' ||
        bad=$((bad + 1))
done
check "each element is on level 10, in a file of the plant and in the set" is "$bad" 0
check "the lowest set's name is told" is "$dset" "Process lines"
# The sample's material file gives the tanks (level 31, colour 8) the palette's "tank white".
tank=$("$client" find "FIND Level 31" "KEEP ONLY Color 8" 2>/dev/null | head -1)
check "a tank's element is told its palette and material" is \
    "$(call 13 "struct.pack('<II', $tank, 0)" >/dev/null
       reply 'import os
text = lambda at: b[at:b.index(0, at)].decode() if at else ""
print(os.path.basename(text(struct.unpack_from("<I", b, 16)[0])), text(struct.unpack_from("<I", b, 20)[0]))')" \
    "plant.pal tank white"
check "all objects of the elements are more" test \
    "$(call 12 "struct.pack('<HBB', 40, 0, 1) + bytes(256)" >/dev/null; reply 'print(struct.unpack_from("<I",b)[0])')" \
    -ge "$elements"
check "function 35 finds its id by name" is "$(call 35 "$(name256 'api pipes')"; reply 'print(struct.unpack("<I",b)[0])')" \
    "status 0
40"
check "but not in other letter case" is "$(call 35 "$(name256 'API pipes')")" "status 10"
check "function 29 gives its definition back" is \
    "$(call 29 "$(by_id 40)"; reply 'print(struct.unpack_from("<I",b)[0], b[8:b.index(0,8)].decode())')" \
    "status 0
1  FIND Level 10"

# Refusals change nothing.
check "the same name and id without the redefine flag answer 13" is \
    "$(call 10 "$(define 40 0 'api pipes' ' FIND Level 11')")" "status 13"
check "another set's name answers 14" is "$(call 10 "$(define 41 1 'api pipes' ' FIND Level 11')")" "status 14"
check "a line count past the block answers 47" is \
    "$(call 10 "struct.pack('<HH', 42, 0) + $(name256 x) + struct.pack('<II', 0, 1000) + bytes(256)")" "status 47"
check "a malformed line answers 12" is "$(call 10 "$(define 43 0 'half' ' FIND Level 12' ' FIND nothing at all')")" \
    "status 12"
check "the set is still the same" is "$(call 12 "$(by_id 40)" >/dev/null; reply 'print(struct.unpack_from("<I",b)[0])')" \
    "$elements"

# Hidden, the set leaves the main view; shown again, it comes back.
attributes() {  # attributes HIDE: function 30's block for set 40
    echo "$(by_id 40) + bytes(4) + struct.pack('<4i', $1, 0, 0, 0) + bytes(512) + struct.pack('<4i', 0, 0, 0, 0) + bytes(24) + bytes(32)"
}
defaults=$(call 31 "b''" >/dev/null; reply 'print(*struct.unpack_from("<3I", b))')
check "function 32 makes the hide selection hide" is "$(call 32 "struct.pack('<4I', 1, 0, 0, 0)")" "status 0"
check "function 31 reads it back" is "$(call 31 "b''"; reply 'print(*struct.unpack_from("<3I", b))')" "status 0
1 0 0"
check "function 30 hides the set" is "$(call 30 "$(attributes 1)")" "status 0"
views=$(reply 'print(struct.unpack("<I", b)[0])')
check "it names the views to refresh" test "$views" -ne 0
call 25 "struct.pack('<I', $views)" >/dev/null
settle
shot 02-hidden
check "the hidden pipes leave the main view" test "$(changed_pixels 01-start 02-hidden)" -gt 500
check "function 11 reads the hide flag back" is "$(call 11 "$(by_id 40)"; reply 'print(struct.unpack_from("<i",b)[0])')" \
    "status 0
1"
call 30 "$(attributes 0)" >/dev/null
read -r dh dw dd <<<"$defaults"
call 32 "struct.pack('<4I', $dh, $dw, $dd, 0)" >/dev/null
call 25 "struct.pack('<I', 7)" >/dev/null
settle
shot 03-shown
check "shown again, the main view is as at the start" test "$(changed_pixels 01-start 03-shown)" -lt 200

# A label set on one element moves it into the set that looks for that label; with the no-update
# flag a second element stays out.
check "a set by label value is defined" is "$(call 10 "$(define 44 0 'relabelled' ' FIND Data service: = Relabelled')")" \
    "status 0"
first=$(sed -n 2p "$work/handles.txt")
second=$(sed -n 3p "$work/handles.txt")
label_block() {  # label_block FLAGS HANDLE...: function 77's block setting service
    local flags=$1
    shift
    echo "struct.pack('<IIII', $#, $flags, 1, 1) + struct.pack('<$#I', $(echo "$@" | tr ' ' ,)) + b'service:\\0Relabelled\\0'"
}
check "function 77 sets the label of one element, a forged handle skipped" is \
    "$(call 77 "$(label_block 0 "$first" 12345)")" "status 0"
members() { call 12 "$(by_id 44)" >/dev/null; reply 'print(struct.unpack_from("<I",b)[0])'; }
check "its element is in the set now" is "$(members)" 1
check "function 77 with the no-update flag" is "$(call 77 "$(label_block 2 "$second")")" "status 0"
check "leaves the set as it was" is "$(members)" 1
check "function 78 evaluates again what needs it" is "$(call 78 "b''")" "status 0"

# Handles of things that are gone, and forged ones, answer 23.
check "a forged handle answers 23" is "$(call 13 "struct.pack('<II', 8 * 9999999, 0)")" "status 23"
check "an odd handle answers 23" is "$(call 13 "struct.pack('<II', $first + 1, 0)")" "status 23"
next=$(call 56 "bytes(12)" >/dev/null; reply 'print(struct.unpack_from("<I",b)[0])')
read -r tx ty tz < <("$client" get-view 0 2>/dev/null | awk '/^target/ { print $2, $3, $4 }')
tag_record() {  # tag_record NUMBER FLAGS TEXT
    echo "struct.pack('<iiI3i3i4Hii', $1, 0, $2, $tx, $ty, $tz, $tx, $ty, $tz, 0, 0, 0, 0, 0, len(b'$3')) + b'$3' + bytes(4)"
}
check "function 55 places the next tag" is "$(call 55 "$(tag_record "$next" 9 'api tag e2e')")" "status 0"
check "function 20 reads its text" is "$(call 20 "struct.pack('<3i', $next, 0, 0)"; reply 'print(b[8:-1].decode())')" \
    "status 0
api tag e2e"
check "function 23 finds it" is "$(call 23 "bytes(8) + b'tag e2e\\0'"; reply 'print(struct.unpack_from("<I",b)[0])')" \
    "status 0
1"
tag=$(reply 'print(struct.unpack_from("<I",b,4)[0])')
check "its handle describes an object" is "$(call 13 "struct.pack('<II', $tag, 0)")" "status 0"
check "function 53 deletes it" is "$(call 53 "struct.pack('<3i', $next, 0, 0)")" "status 0"
check "the deleted tag's handle answers 23" is "$(call 13 "struct.pack('<II', $tag, 0)")" "status 23"
check "and deleting it again 16" is "$(call 53 "struct.pack('<3i', $next, 0, 0)")" "status 16"

annotation="struct.pack('<II', 1, 0x10000 + 8 + 44 + 5) + struct.pack('<I3i3iIIII', 0x10000 + 8 + 44, $tx, $ty, $tz, $tx, $ty, $tz, 0, 0xFF00FF, 0, 0) + b'note\\0' + b'e2e\\0'"
check "an annotation is placed" is "$(call 67 "$annotation")" "status 0"
note=$(reply 'print(struct.unpack("<2I", b)[1])')
check "its handle describes an object" is "$(call 13 "struct.pack('<II', $note, 0)")" "status 0"
check "it is deleted" is "$(call 70 "struct.pack('<3I', $note, 0, 0) + b'e2e\\0'")" "status 0"
check "the deleted annotation's handle answers 23" is "$(call 13 "struct.pack('<II', $note, 0)")" "status 23"

check "function 28 deletes the set" is "$(call 28 "$(by_id 40)")" "status 0"
check "after which it is unknown" is "$(call 12 "$(by_id 40)")" "status 11"
settle
shot 04-end
check "the viewer still answers" is "$(call 0 "b''")" "status 0"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
