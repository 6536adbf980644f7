# Shared by the display-set scripts; sourced, not run, once viewer, sample, dump and shots are set:
#   source display_set_forms.sh FIRST LAST
# starts a virtual display numbered in FIRST..LAST (unless the test's range is set), gives the
# viewer a home and settings folder in the test's own, and writes the sample plant into $plant.
# Then the define and search forms' places on the 1280 x 1024 screen, the clicks that fill them,
# and the readers of the display-set file and of a brute-force dump of the plant that the scripts
# check the sets against.
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"
[ "$have_import" = 1 ] || missing_tool ImageMagick
command -v python3 >/dev/null || missing_tool python3
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-$1}" "${PN_E2E_LAST_DISPLAY:-$2}"
export HOME=$work XDG_CONFIG_HOME=$work
plant=$work/plant
"$sample" "$plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }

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
# next. A one-row list opens below the word's line with row r at (x + 15, y + 29 + 18 r); a
# several-row list of rows w characters wide has its rows 27 pixels lower and its accept button at
# (x + 15 + 9 w, y + 32), 27 pixels further left when all its rows show without a scroll bar.
name_field="550 210" id_field="215 210" accept="766 174" clear_def="583 382" edit_mode="400 382"
area_free="450 650"
search_accept="766 221" search_cancel="736 221" search_area_free="450 550" no_match_box=190x20+490+214
line_x() { echo $((170 + 27 * $1)); }
line_y() { echo $((406 + 16 * $1)); }
after() { echo $(($1 + 9 * ${#2} + 10)); }  # after X WORD: where the next word starts
row() { click $(($1 + 15)) $(($2 + 29 + 18 * $3)); }
rows() {  # rows X Y W R...: several rows of a list W characters wide chosen, then accepted; a
          # negative W for a list short enough to need no scroll bar
    local x=$1 y=$2 w=$3 bar=0; shift 3
    [ "$w" -lt 0 ] && { w=$((-w)); bar=27; }
    for r in "$@"; do click $((x + 20)) $((y + 56 + 18 * r)); done
    click $((x + 15 + 9 * w - bar)) $((y + 32))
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
