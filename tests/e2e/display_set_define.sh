#!/bin/bash
# Display sets defined by clicks in "define display set" on the sample plant under Xvfb, and the
# object search of "find object".
#
# Three sets are built word by word from the pop-up lists: FIND Level 10 / ADD Color 5 / THROW AWAY
# Color 1; a KEEP ONLY block around "Data ANY_NAME >= 10" and ADD Color 2; and set 2 naming set 9.
# At exit the display-set file holds their lines, and its association gives each set the elements
# that a brute-force reading of the plant (pn-dump --elements) says it must have. A restart with
# every design file touched evaluates the sets again, set 9 before set 2 which names it. Set 9 then
# made to name set 2 is reported as a cycle, in a box and at the next start. A search for an empty
# level says "No Match Found"; on a larger plant a search with more than 1,022 matches, so more
# than one chunk of the found list, is stepped through and wraps at both ends. Screenshots go to the fourth argument.
set -u
viewer=$1
sample=$2
dump=$3
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
command -v python3 >/dev/null || missing_tool python3
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-140}" "${PN_E2E_LAST_DISPLAY:-149}"
export HOME=$work XDG_CONFIG_HOME=$work

keyin() { type_keyin "$1"; }
click() { xdotool mousemove --sync "$1" "$2"; xdotool click 1; settle; }
key() { xdotool key "$1"; settle; }
exit_viewer() {
    keyin "exit"
    key Return
    check "the viewer ends" ended_with 0
}
differ() { [ "$(compare -metric AE -extract "$3" "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1)" -gt 20 ]; }
same() { ! differ "$@"; }

# ---- places on the 1280 x 1024 screen -------------------------------------------------------------
# The define form's fields and buttons; the first word of the definition area's line i at block
# depth d starts at (170 + 27 d, 406 + 16 i). A word is 9 pixels a character and 10 apart from the
# next. A one-row list opens on the word with row r at (x + 15, y + 7 + 18 r); a several-row list
# of rows w characters wide has its rows 27 pixels lower and its accept button at
# (x + 15 + 9 w, y + 10), 27 pixels further left when all its rows show without a scroll bar.
name_field="550 210" id_field="215 210" accept="766 174" clear_def="583 382" edit_mode="400 382"
area_free="450 650"
search_accept="766 221" search_cancel="736 221" search_area_free="450 550" no_match_box=190x20+490+214
line_x() { echo $((170 + 27 * $1)); }
line_y() { echo $((406 + 16 * $1)); }
after() { echo $(($1 + 9 * ${#2} + 10)); }  # after X WORD: where the next word starts
row() { click $(($1 + 15)) $(($2 + 7 + 18 * $3)); }
rows() {  # rows X Y W R...: several rows of a list W characters wide chosen, then accepted; a
          # negative W for a list short enough to need no scroll bar
    local x=$1 y=$2 w=$3 bar=0; shift 3
    [ "$w" -lt 0 ] && { w=$((-w)); bar=27; }
    for r in "$@"; do click $((x + 20)) $((y + 34 + 18 * r)); done
    click $((x + 15 + 9 * w - bar)) $((y + 10))
}
set_name_and_id() {  # set_name_and_id NAME ID [ANSWER]: ANSWER to a question about the id's set
    click $name_field
    xdotool key End; for _ in $(seq 30); do xdotool key BackSpace; done
    xdotool type --delay 30 "$1"; key Return
    click $id_field
    xdotool key End BackSpace BackSpace BackSpace BackSpace
    xdotool type --delay 30 "$2"; key Return
    [ $# -ge 3 ] && key "$3"
    return 0
}
clear_definition() { click $clear_def; key Return; }
# first_line_level ROWS...: a new definition's first line, FIND Level with the rows of the list.
first_line_level() {
    local x0 y0
    x0=$(line_x 0); y0=$(line_y 0)
    click $area_free; row $x0 $y0 0
    row "$(after $x0 FIND)" $y0 2
    rows "$(after "$(after $x0 FIND)" Level)" $y0 4 "$@"
}

# ---- brute force and the display-set file --------------------------------------------------------
# members DST ID: the elements ("FILE ORDINAL") the file's association puts into set ID.
members() {
    python3 - "$1" "$2" <<'EOF'
import sys
path, sid = sys.argv[1], int(sys.argv[2])
lines = [l.rstrip('\r\n') for l in open(path, encoding='latin-1')]
i = lines.index('[ASSOCIATION SECTION]') + 1
count = int(lines[i]); i += 1
has = []
for r in range(count):
    half0, half1 = lines[i + 1].split(), lines[i + 2].split()
    words = [int(w, 16) for w in reversed(half0 + half1)]  # word 0 first
    has.append(bool(words[sid >> 5] >> (sid & 31) & 1))
    i += 16
out = []
while i < len(lines):
    if lines[i] == '<File Header>':
        name = lines[i + 1].split()[0]; i += 2
        while i < len(lines) and len(lines[i].split()) == 2 and lines[i].split()[0].isdigit():
            ordinal, record = map(int, lines[i].split())
            if has[record]: out.append(f'{name} {ordinal}')
            i += 1
    else:
        i += 1
print('\n'.join(sorted(out)))
EOF
}
# expected ELEMENTS RULE [heads]: the elements for which the rule (a Python expression of level,
# colour and data_ge(n), some attribute's first number is at least n) holds; with "heads" the heads
# of their objects instead, which elements that share a label have in common.
expected() {
    python3 - "$1" "$2" "${3:-}" <<'EOF'
import re, sys
number = re.compile(r'-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?')
start = re.compile(r'\d|[-.]\d|-\.\d')
def first_number(text):
    m = start.search(text)
    return float(number.match(text, m.start()).group(0)) if m else None
elements, current = [], None
for line in open(sys.argv[1], encoding='latin-1'):
    w = line.split()
    if w and w[0] == 'element':
        current = {'name': w[5] if sys.argv[3] == 'heads' else f'{w[1]} {w[2]}', 'level': int(w[3]),
                   'colour': int(w[4]), 'values': []}
        elements.append(current)
    elif w and w[0] == 'attribute' and current:
        current['values'].append(line.split('=', 1)[1].rstrip('\n'))
out = []
for e in elements:
    def data_ge(n, e=e):
        return any(v is not None and v >= n for v in map(first_number, e['values']))
    if eval(sys.argv[2], {'level': e['level'], 'colour': e['colour'], 'data_ge': data_ge}):
        out.append(e['name'])
print('\n'.join(sorted(set(out))))
EOF
}
set_lines() {  # set_lines DST ID: the definition lines of set ID
    python3 - "$1" "$2" <<'EOF'
import sys
lines = [l.rstrip('\r\n') for l in open(sys.argv[1], encoding='latin-1')]
sid, out, i = sys.argv[2], [], 0
while i < len(lines):
    if lines[i] == '<Display Set>' and lines[i + 1].split()[0] == sid:
        i += 2
        while lines[i] != '<Definition>': i += 1
        i += 1
        while i < len(lines) and lines[i].strip() and not lines[i].startswith(('<', '[')):
            out.append(lines[i].strip()); i += 1
        break
    i += 1
print(' / '.join(out))
EOF
}
same_members() {  # same_members ID RULE
    members "$dst" "$1" >"$work/got.txt"
    expected "$work/elements.txt" "$2" >"$work/want.txt"
    [ -s "$work/want.txt" ] && cmp -s "$work/got.txt" "$work/want.txt" ||
        { echo "set $1: $(wc -l <"$work/got.txt") members, $(wc -l <"$work/want.txt") expected"; return 1; }
}

plant=$work/plant
"$sample" "$plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
"$dump" --elements "$plant/plant.dgn" >"$work/elements.txt" 2>/dev/null
dst=$plant/plant.dst

# ---- first run: three sets built by clicks ---------------------------------------------------------
start_viewer_in "$plant"
keyin "define display set"
shot 01-define-form

# FIND Level 10 / ADD Color 5 / THROW AWAY Color 1 as set 12.
first_line_level 9                                              # 10
x=$(line_x 0); y=$(line_y 1)
click $area_free; row $x $y 0                                   # ADD
row "$(after $x ADD)" $y 3                                      # Color
rows "$(after "$(after $x ADD)" Color)" $y 5 5                    # 5
y=$(line_y 2)
click $area_free; row $x $y 3                                   # THROW AWAY
row "$(after $x "THROW AWAY")" $y 3                             # Color
rows "$(after "$(after $x "THROW AWAY")" Color)" $y 5 1           # 1
set_name_and_id Mixed 12
shot 02-mixed
click $accept

# FIND Level 11 / KEEP ONLY / FIND Data ANY_NAME >= 10 / ADD Color 2 / END FIND as set 13.
keyin "define display set"
clear_definition
first_line_level 10                                             # 11
y=$(line_y 1)
click $area_free; row $x $y 2                                   # KEEP ONLY
row "$(after $x "KEEP ONLY")" $y 8                              # FIND: a block, whose first line follows
bx=$(line_x 1); y=$(line_y 2)
row "$(after $bx FIND)" $y 0                                    # Data
row "$(after "$(after $bx FIND)" Data)" $y 0                    # ANY_NAME
row "$(after "$(after "$(after $bx FIND)" Data)" ANY_NAME)" $y 2 # >=
xdotool type --delay 30 "10"; key Return
y=$(line_y 3)
click $area_free; row $bx $y 0                                  # ADD
row "$(after $bx ADD)" $y 3                                     # Color
rows "$(after "$(after $bx ADD)" Color)" $y 5 2                   # 2
y=$(line_y 4)
click $area_free; row $bx $y 4                                  # END FIND, offered inside the block
set_name_and_id Nested 13
shot 03-nested
click $accept

# FIND Level 11 as set 9, then set 2 (which holds another set) replaced by FIND Display Set Nine.
keyin "define display set"
clear_definition
first_line_level 10
set_name_and_id Nine 9
click $accept
keyin "define display set"
clear_definition
y=$(line_y 0)
click $area_free; row $x $y 0
row "$(after $x FIND)" $y 4                                     # Display Set
rows "$(after "$(after $x FIND)" "Display Set")" $y -21 2           # Mixed, Nested, Nine: the third
set_name_and_id Two 2 Escape                                    # No: set 2 is not loaded
shot 04-two
click $accept
shot 05-overwrite-question
key Return                                                      # Yes: set 2 is overwritten
check "the overwrite question is asked" differ 04-two 05-overwrite-question 600x200+300+300
exit_viewer

check "the file holds the first set's lines" test "$(set_lines "$dst" 12)" = \
    "FIND Level 10 / ADD Color 5 / THROW AWAY Color 1"
check "the file holds the nested block" test "$(set_lines "$dst" 13)" = \
    "FIND Level 11 / KEEP ONLY / FIND Data ANY_NAME >= 10 / ADD Color 2 / END FIND"
check "the file holds set 2 naming set 9" test "$(set_lines "$dst" 2)" = "FIND Display Set Nine"
check "set 12 has the brute-force members" same_members 12 "(level == 10 or colour == 5) and colour != 1"
check "set 13 has the brute-force members" same_members 13 "level == 11 and (data_ge(10) or colour == 2)"
check "set 9 has level 11" same_members 9 "level == 11"
check "set 2 has set 9's members" same_members 2 "level == 11"

# ---- second run: every file evaluated again, set 9 before set 2 -------------------------------------
touch "$plant"/*.dgn
start_viewer_in "$plant"
exit_viewer
check "after a new evaluation set 2 still has set 9's members" same_members 2 "level == 11"
check "and set 12 its own" same_members 12 "(level == 10 or colour == 5) and colour != 1"

# ---- third run: a search that finds nothing, and set 9 made to name set 2 ---------------------------
start_viewer_in "$plant"
keyin "find object"
shot 06-search-form
sx=$(line_x 0); sy=287
click $search_area_free; row $sx $sy 0
row "$(after $sx FIND)" $sy 2
rows "$(after "$(after $sx FIND)" Level)" $sy 4 2                 # level 3: nothing there
click $search_accept
shot 07-no-match
check "an empty search says so" differ 06-search-form 07-no-match $no_match_box
click $search_cancel

keyin "define display set"
click $id_field
xdotool key End BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 30 "9"; key Return
key Return                                                      # Yes: set 9 is loaded
y=$(line_y 0)
click $edit_mode
click $(($(after $x FIND) + 5)) $((y + 7))                      # its criterion word
row "$(after $x FIND)" $y 4                                     # Display Set
rows "$(after "$(after $x FIND)" "Display Set")" $y -21 6           # Two
shot 08-nine-names-two
click $accept
key Return                                                      # Yes: update set 9
shot 09-cycle
check "the cycle is reported in a box" differ 08-nine-names-two 09-cycle 500x160+390+400
key Return
exit_viewer
check "set 9 names set 2" test "$(set_lines "$dst" 9)" = "FIND Display Set Two"

# ---- fourth run: the cycle at start-up --------------------------------------------------------------
touch "$plant"/*.dgn
start_viewer_in "$plant" -l "$work/start.log"
key Return                                                      # the cycle's box
check "the start reports the cycle" grep -q "Error - Display Set Definitions are Cyclic" "$work/start.log"
check "and names its sets" grep -q "  Cycle in Display Set ids:" "$work/start.log"
exit_viewer

# ---- fifth run: more than 1,022 matches browsed round -----------------------------------------------
big=$work/big
"$sample" "$big" --objects 8000 >/dev/null || { echo "the larger plant could not be written"; exit 1; }
"$dump" --elements "$big/plant.dgn" >"$work/big-elements.txt" 2>/dev/null
found=$(expected "$work/big-elements.txt" "colour in (5, 9)" heads | wc -l)
check "the search finds more than 1022" test "$found" -gt 1022
start_viewer_in "$big"
keyin "find object"
click $search_area_free; row $sx $sy 0
row "$(after $sx FIND)" $sy 3
rows "$(after "$(after $sx FIND)" Color)" $sy 5 5 9
click $search_accept
shot 10-first-found
browse_next="1140 417" browse_previous="1053 417"
click $browse_next
shot 11-second-found
check "next shows another element" differ 10-first-found 11-second-found 880x880+10+40
click $browse_previous
shot 12-first-again
check "previous shows the first again" same 10-first-found 12-first-again 880x880+10+40
click $browse_previous
shot 13-last-found
check "previous from the first wraps to the last" differ 10-first-found 13-last-found 880x880+10+40
click $browse_next
shot 14-wrapped
check "and next from the last wraps to the first" same 10-first-found 14-wrapped 880x880+10+40
check "the panel is not drawn over" same 10-first-found 14-wrapped 200x100+1030+380
click 1228 370                                                  # the browse's cancel
exit_viewer

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
