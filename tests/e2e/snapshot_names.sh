#!/bin/bash
# File names between the forms and the file system, under Xvfb: the sample plant lies in a directory
# whose name holds an accent and characters Latin-1 cannot hold. The frame's title shows that
# directory with a stand-in for each of those; a snapshot named "Größe.rgb", typed on the keyboard
# into the SnapShot form, is written there under the name's UTF-8 bytes, and the raster copy tool
# reads it. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
copier=$(realpath "$3")
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-130}" "${PN_E2E_LAST_DISPLAY:-139}"
export HOME=$work XDG_CONFIG_HOME=$work

plant="$work/Anlage Größe 日本"
shown="$work/Anlage Größe ¿¿"
"$sample" "$plant" >/dev/null || { echo "no sample plant"; exit 1; }
(cd "$plant" && exec "$viewer" -m n -l "$work/start.log" "$plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the title shows the plant's directory, a stand-in for what Latin-1 cannot hold" \
    window_shown "Panoscope - $shown/plant.dgn" || cat "$work/err.txt"
# The start-up messages are Latin-1 text, as the text window shows them.
latin1_shown=$(printf '%s' "$shown/plant.dgn" | iconv -f UTF-8 -t LATIN1)
check "the start-up messages name the file as the title does" \
    wait_until "the start-up log" "$wait_limit" grep -qsaF "File - $latin1_shown" "$work/start.log"
settle
xdotool mousemove --sync 450 300
settle
shot 01-viewer

# snapshot_typed: a snapshot named by typing in the SnapShot form. xdotool maps a character that
# the keyboard lacks onto a spare key while it types it, and a viewer slow to read the new mapping
# (a sanitizer build on a loaded machine) may take the key as nothing: the name then lacks the
# character. A snapshot written under another name is removed, and the form is tried again.
snapshot_typed() {
    local attempt
    for attempt in 1 2 3; do
        type_keyin "snapshot" || return 1
        xdotool type --delay 40 "Größe.rgb"
        settle
        shot "02-typed-$attempt"
        xdotool key Return  # ends the file field
        settle
        xdotool key Return  # accepts the form
        settle
        [ -s "$plant/Größe.rgb" ] && return 0
        # Not one that holds a Latin-1 byte of the name: the check below looks for those.
        find "$plant" -maxdepth 1 -name 'Gr*.rgb' ! -name $'*\xf6*' ! -name $'*\xdf*' -newer "$plant/plant.dgn" -delete
    done
    return 1
}
check "the key-in opens the SnapShot form and a snapshot is written under the UTF-8 name" snapshot_typed
settle
shot 03-written
latin1_names() { find "$plant" -maxdepth 1 -name $'*\xf6*' | grep -q .; }
check "no file takes the Latin-1 bytes of the name" eval '! latin1_names'
check "the raster copy tool reads the snapshot" \
    env CFL_STANDARD=14 "$copier" "$plant/Größe.rgb" "$work/grosse.ppm"
if [ "$have_import" = 1 ] && [ -s "$work/grosse.ppm" ]; then
    colours=$(convert "$work/grosse.ppm" -format %k info: 2>/dev/null)
    check "and it shows the plant, not one colour ($colours)" test "${colours:-0}" -gt 1
fi

kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
