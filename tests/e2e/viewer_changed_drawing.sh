#!/bin/bash
# A drawing changed while the viewer reads it at start-up: rewritten in place with another version
# of the same size, touched, or cut, at random moments of its load. Every run ends either with the
# whole of one version in the viewer (as many elements as a clean load of it, its range and its
# picture, and nothing in the text window that says the file was not read whole) or with the
# start-up note saying why and exit code 1. A change seen while the drawing is read has the text
# window say that it is read again. Screenshots go to the second argument.
set -u
viewer=$1
shots=${2:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-141}" "${PN_E2E_LAST_DISPLAY:-190}"
export HOME=$work XDG_CONFIG_HOME=$work
[ -n "$api_client" ] || { echo "no pn-api beside the viewer"; exit 1; }
runs_per_change=${PN_E2E_CHANGE_RUNS:-3}

# Two versions of one drawing, byte for byte as long: a block of 3DFACEs and polyface meshes
# inserted three times and faces of the drawing's own, every coordinate written with the same
# width; the second version's faces lie in a smaller cube, so that its range and picture differ.
python3 - "$work/one.dxf" "$work/other.dxf" <<'EOF' || { echo "the drawings could not be written"; exit 1; }
import random, sys

def drawing(seed, spread, block_faces=45000, own_faces=15000):
    rng = random.Random(seed)
    out = ["0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nPART\n10\n0.0\n20\n0.0\n30\n0.0\n"]
    xyz = lambda code, v: "%d\n%9.6f\n" % (code, v)
    point = lambda: [rng.uniform(10, 10 + spread) for _ in range(3)]
    def face():
        x, y, z = point()
        corners = ((x, y, z), (x + 1, y, z), (x + 1, y + 1, z + 0.5), (x, y + 1, z))
        return "0\n3DFACE\n8\n0\n" + "".join(xyz(10 * (a + 1) + k, corners[k][a])
                                               for k in range(4) for a in range(3))
    for i in range(block_faces):
        if i % 8:
            out.append(face())
            continue
        x, y, z = point()
        out.append("0\nPOLYLINE\n66\n1\n70\n64\n71\n4\n72\n2\n")
        for p in ((x, y, z), (x + 1, y, z), (x + 1, y + 1, z), (x, y + 1, z + 0.5)):
            out.append("0\nVERTEX\n" + xyz(10, p[0]) + xyz(20, p[1]) + xyz(30, p[2]) + "70\n192\n")
        out.append("0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n2\n73\n3\n")
        out.append("0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n3\n73\n4\n0\nSEQEND\n")
    out.append("0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n")
    out.extend(face() for _ in range(own_faces))
    out.extend("0\nINSERT\n2\nPART\n10\n%d.0\n20\n2.0\n30\n3.0\n50\n%d\n" % (100 * i, 30 * i)
               for i in range(3))
    out.append("0\nENDSEC\n0\nEOF\n")
    return "".join(out)

one, other = drawing(1, 80.0), drawing(2, 60.0)
assert len(one) == len(other)
for name, text in zip(sys.argv[1:], (one, other)):
    with open(name, "w") as f:
        f.write(text)
EOF
size=$(stat -c %s "$work/one.dxf")

# A run reads a fresh copy of the first version in a directory of its own, which keeps the
# viewer's companion files of one run from another's start.
run_dir=""
new_run() {
    run_dir=$(mktemp -d "$work/run.XXXX")
    cp "$work/one.dxf" "$run_dir/t.dxf"
}
start_on_run() {
    (cd "$run_dir" && exec "$viewer" -m y -l "$run_dir/log.txt" "$run_dir/t.dxf") \
        >"$run_dir/out.txt" 2>"$run_dir/err.txt" &
    program_pid=$!
}
now_ms() { date +%s%3N; }
# until_soon CONDITION...: polls the condition more often than wait_until, while the program runs.
until_soon() {
    local end=$((SECONDS + wait_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] && kill -0 "$program_pid" 2>/dev/null || return 1
        sleep 0.01
    done
}
# The frame takes the drawing's name just before the master is opened; clients find the viewer once
# it has scanned its master, and its second pass follows.
titled() { window_visible "^Panoscope - $run_dir/t.dxf\$"; }
answers() { "$api_client" version >/dev/null 2>&1; }
note_shown() { window_visible "^NOTE\$"; }
idle_or_note() { note_shown || viewer_idle 200 || program_gone; }
element_count() { "$api_client" find "FIND Level 1" 2>/dev/null | wc -l; }
design_range() { "$api_client" call 8 </dev/null 2>/dev/null | od -An -v -td4 | tr -s ' \n' ' '; }
picture() { "$api_client" snapshot "$1" 320 240 >/dev/null 2>&1; }
not_whole_said() { grep -q "could not be read whole" "$run_dir/log.txt"; }
nothing_said_against() { ! not_whole_said; }
differ() { ! cmp -s "$1" "$2"; }
read_again_said() { grep -q "it is read again from the start" "$run_dir/log.txt"; }

# Clean loads of each version: its element count, range and picture, and how long its first pass
# and the rest of its load take.
clean_load() {
    local version=$1 titled_at scanned_at
    new_run
    cp "$work/$version.dxf" "$run_dir/t.dxf"
    start_on_run
    check "the $version version's frame shows" until_soon titled || return 1
    titled_at=$(now_ms)
    check "the $version version is scanned" until_soon answers || return 1
    scanned_at=$(now_ms)
    wait_until "the $version version's load" "$wait_limit" viewer_idle 200 || return 1
    echo $((scanned_at - titled_at)) >"$work/$version.scan_ms"
    echo $(($(now_ms) - scanned_at)) >"$work/$version.load_ms"
    element_count >"$work/$version.count"
    design_range >"$work/$version.range"
    picture "$work/$version.bmp"
    check "the clean load of the $version version says nothing against it" nothing_said_against
    stop_viewer
}
clean_load one || exit 1
clean_load other || exit 1
check "the two versions differ in range" differ "$work/one.range" "$work/other.range"
check "and in picture" differ "$work/one.bmp" "$work/other.bmp"
check "a clean load holds every element" test "$(cat "$work/one.count")" -gt 100000
scan_ms=$(cat "$work/one.scan_ms")
load_ms=$(cat "$work/one.load_ms")
echo "the scan takes $scan_ms ms, the rest of the load $load_ms ms"
# The moments of the changes: from the frame's title on, through the first pass (which reads the
# file), the wait before the second and the start of the second.
window_ms=$((scan_ms + load_ms / 5))

# whole_version_shown: the viewer holds every element of one version, with that version's range
# and picture; names the version.
version=""
whole_version_shown() {
    local count range v
    count=$(element_count)
    range=$(design_range)
    picture "$run_dir/now.bmp"
    for v in one other; do
        if [ "$count" = "$(cat "$work/$v.count")" ] && [ "$range" = "$(cat "$work/$v.range")" ] &&
            cmp -s "$run_dir/now.bmp" "$work/$v.bmp"; then
            version=$v
            return 0
        fi
    done
    echo "$count elements, range $range: no whole version"
    return 1
}

change_file() {
    case $1 in
    rewritten) dd if="$work/other.dxf" of="$run_dir/t.dxf" bs=1M conv=notrunc status=none ;;
    touched) touch "$run_dir/t.dxf" ;;
    cut) truncate -s "$(shuf -i "0-$((size - 1))" -n 1)" "$run_dir/t.dxf" ;;
    esac
}

shown_again=0
shown_failure=0
for change in rewritten touched cut; do
    seen=0
    for run in $(seq 0 $((runs_per_change - 1))); do
        # A random moment in each of as many parts of the window as there are runs.
        part_ms=$((window_ms / runs_per_change))
        delay_ms=$((run * part_ms + RANDOM % (part_ms + 1)))
        what="$change at $delay_ms ms"
        new_run
        start_on_run
        check "$what: the frame shows" until_soon titled || { cat "$run_dir/err.txt"; stop_viewer; continue; }
        sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
        change_file "$change"
        check "$what: the viewer ends its load" wait_until "the load to end" "$wait_limit" idle_or_note
        read_again_said && seen=$((seen + 1))
        if note_shown; then
            check "$what: only a cut ends in the note" test "$change" = cut
            check "$what: the note's message is in the text window" \
                grep -Eq "could not be read whole|cut short" "$run_dir/log.txt"
            check "$what: and on standard error" grep -q "^Panoscope could not read $run_dir/t.dxf" "$run_dir/err.txt"
            if [ "$shown_failure" = 0 ]; then
                shot 02-could-not-read
                shown_failure=1
            fi
            xdotool key Return
            check "$what: the viewer ends with 1" ended_with 1
        else
            check "$what: the viewer holds the whole of one version" whole_version_shown
            check "$what: and says nothing against it" nothing_said_against
            if [ "$change" = rewritten ] && read_again_said && [ "$shown_again" = 0 ]; then
                check "$what: the version read again is the new one" is "$version" other
                shot 01-read-again
                shown_again=1
            fi
            stop_viewer
        fi
        [ -n "$program_pid" ] && stop_viewer
    done
    check "a drawing $change while it is read is read again, in $seen of $runs_per_change runs" test "$seen" -gt 0
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
