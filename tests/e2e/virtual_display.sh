# Shared by the end-to-end scripts; sourced, not run. Starts a private Xvfb display (of the size
# `xvfb_screen` gives, 1280x1024x24 when unset) and offers the checks and screenshots the scripts
# record. Needs `shots` set; skips the test (77) when Xvfb or
# xdotool is missing. The program under test goes in program_pid, which the clean-up ends. The
# waits below poll what the script can see, never a fixed time, so that a loaded machine or a
# sanitizer build only makes the test slower; each gives up after a generous deadline and says what
# it waited for.

# missing_tool WHAT: the test cannot run without a tool. Every tool the scripts use is in
# packages.txt, so under continuous integration (CI set) that is a failure; elsewhere a skip.
missing_tool() {
    if [ -n "${CI:-}" ]; then
        echo "$1 missing under CI: install packages.txt"
        exit 1
    fi
    echo "$1 missing: skipped"
    exit 77
}

command -v Xvfb >/dev/null || missing_tool Xvfb
command -v xdotool >/dev/null || missing_tool xdotool
have_import=0
command -v import >/dev/null && command -v convert >/dev/null && command -v compare >/dev/null && have_import=1
mkdir -p "$shots"

work=$(mktemp -d)
program_pid=""
xvfb_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

pointer_known() { xdotool getmouselocation >/dev/null 2>&1; }
# pointer_at X Y: the pointer is at that place of the screen.
pointer_at() {
    local X Y SCREEN WINDOW
    eval "$(command xdotool getmouselocation --shell 2>/dev/null)"
    [ "${X:-}" = "$1" ] && [ "${Y:-}" = "$2" ]
}
# xdotool ARGUMENTS...: the tool itself, but "mousemove --sync X Y" to where the pointer already is
# goes straight on to the rest of the command: xdotool would wait for the pointer to leave its
# place, and give up only after 15 s.
xdotool() {
    if [ "${1:-}" = mousemove ] && [ "${2:-}" = --sync ] && [ $# -ge 4 ] && pointer_at "$3" "$4"; then
        if [ $# -gt 4 ]; then command xdotool "${@:5}"; fi
        return
    fi
    command xdotool "$@"
}
# start_virtual_display FIRST LAST: a display numbered in that range that nobody else holds. Two
# scripts may pick the same free number at once; the server that loses the lock exits, and the
# script tries the next number. A server of ours writes its number to the ready file once it takes
# connections, so a script never mistakes another's server for its own.
xvfb_up_or_gone() { [ -s "$work/xvfb.ready" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
start_virtual_display() {
    local n
    for n in $(seq "$1" "$2"); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        : >"$work/xvfb.ready"
        # -noreset: a server that resets whenever its last client leaves refuses the clients
        # that connect meanwhile, such as the viewer started again or the next xdotool.
        Xvfb ":$n" -screen 0 "${xvfb_screen:-1280x1024x24}" -nolisten tcp -noreset -displayfd 3 3>"$work/xvfb.ready" \
            >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        wait_until "the virtual display :$n" 60 xvfb_up_or_gone || exit 1
        if [ -s "$work/xvfb.ready" ]; then
            export DISPLAY=":$n"
            # The test suite runs with the offscreen platform; the program must reach the virtual
            # display.
            export QT_QPA_PLATFORM=xcb
            # Viewers started from here answer the programming interface in a directory of the
            # test's own, which lets settle ask them whether they are idle; one the caller set
            # would be shared by every test running at once.
            export PN_API_DIR=$work/api
            wait_until "the pointer on $DISPLAY" 60 pointer_known
            return
        fi
        xvfb_pid=""
    done
    echo "no free display number in $1..$2"
    exit 1
}

# The programming interface's client beside the viewer, when the script names no other.
api_client=${api_client:-}
if [ -z "$api_client" ] && [ -n "${viewer:-}" ] && [ -x "$(dirname "$viewer")/pn-api" ]; then
    api_client=$(dirname "$viewer")/pn-api
fi
wait_limit=${PN_E2E_WAIT_LIMIT:-60}

# wait_until WHAT SECONDS CONDITION...: polls the condition until it holds; past the deadline it
# says what it waited for and fails.
wait_until() {
    local what=$1 limit=$2
    shift 2
    local end=$((SECONDS + limit))
    until "$@"; do
        if [ "$SECONDS" -ge "$end" ]; then
            echo "gave up after $limit s waiting for $what" >&2
            return 1
        fi
        sleep 0.2
    done
}
window_visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# wait_window PATTERN: a visible window whose name matches the pattern.
wait_window() { wait_until "a window named $1" "$wait_limit" window_visible "$1"; }
# window_shown NAME: a visible window of exactly that name.
window_shown() { wait_window "^$1\$"; }
# ended_with CODE: the program under test ends, with that exit code.
program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
ended_with() {
    wait_until "the program to end" "$wait_limit" program_gone || return 1
    wait "$program_pid"
    local code=$?
    program_pid=""
    [ "$code" = "$1" ] && return 0
    echo "exit code $code, expected $1"
    return 1
}
# wait_file FILE: the file exists and is not empty.
wait_file() { wait_until "the file $1" "$wait_limit" test -s "$1"; }
# file_stamp FILE: changes whenever the file is written; "none" while it does not exist.
file_stamp() { stat -c '%y %s %i' "$1" 2>/dev/null || echo none; }
stamp_differs() { [ "$(file_stamp "$1")" != "$2" ]; }
# wait_file_changed FILE STAMP: the file's stamp is no longer the one taken before.
wait_file_changed() { wait_until "a change of $1" "$wait_limit" stamp_differs "$1" "$2"; }

# viewer_idle [MS]: the viewer's main loop waits for input (true at once when no client can ask).
viewer_idle() {
    [ -n "$api_client" ] || return 0
    "$api_client" wait-idle "${1:-2000}" >/dev/null 2>&1
}
# grab FILE: the whole screen, raw (fast enough to take many times a second).
have_xwd=0
command -v xwd >/dev/null && have_xwd=1
grab() {
    if [ "$have_xwd" = 1 ]; then xwd -root -silent >"$1"; else import -window root "miff:$1"; fi
}
# grab_pixels_offset FILE: where a grab's pixels start. An xwd dump opens with its header and colour
# map, whose entries' padding bytes are whatever xwd's memory held: they differ from one grab of a
# still screen to the next, in as many bytes as a caret's blink.
grab_pixels_offset() {
    [ "$have_xwd" = 1 ] || { echo 0; return; }
    local words
    read -r -a words < <(od -An -v -tu4 --endian=big -N 80 "$1" | tr '\n' ' ')
    echo $((words[0] + 12 * words[19]))  # header_size and ncolors
}
# screen_still [N]: N grabs a moment apart after a first one each differ from the one before in
# fewer pixel bytes than a blinking caret makes.
screen_still() {
    [ "$have_import" = 1 ] || [ "$have_xwd" = 1 ] || return 0
    local i n skip
    grab "$work/still-0" || return 1
    skip=$(grab_pixels_offset "$work/still-0")
    for i in $(seq "${1:-1}"); do
        sleep 0.2
        grab "$work/still-$i" || return 1
        n=$(cmp -l -i "$skip" "$work/still-$((i - 1))" "$work/still-$i" 2>/dev/null | head -n 400 | wc -l)
        [ "$n" -lt 240 ] || return 1
    done
}
# settled: the main loop idle and the screen still; while a form waits for its input the main loop
# does not, and the screen must then stay still for longer.
settled() {
    if [ -n "$api_client" ] && viewer_idle 300; then
        screen_still 1 && viewer_idle 300
    else
        screen_still 5
    fi
}
# settle: the program has done what the last input asked of it.
settle() { wait_until "the viewer to settle" "$wait_limit" settled; }
# shot_until NAME CONDITION...: screenshots NAME until the condition holds, which gets the shot's
# name as its last argument.
shot_holds() {
    local name=$1
    shift
    shot "$name" && "$@" "$name"
}
shot_until() { wait_until "the screen to show what $1 records" "$wait_limit" shot_holds "$@"; }

passed=0
failed=0
# check NAME CONDITION...: counts the check and says how it went, with the seconds since the
# script started, so that a test stopped at its time limit shows how far it got.
check() {
    local name=$1; shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok at $SECONDS s: $name"
    else
        failed=$((failed + 1))
        echo "FAILED at $SECONDS s: $name"
    fi
}
# is GOT EXPECTED: true when the two texts are equal, else says both.
is() { [ "$1" = "$2" ] || { echo "got '$1', expected '$2'"; return 1; }; }
shot() { [ "$have_import" = 1 ] && import -window root "$shots/$1.png"; }

# region_sum REGION: a digest of that part of the screen (WxH+X+Y).
region_sum() { import -window root -crop "$1" +repage rgb:- 2>/dev/null | md5sum; }
region_differs() { [ "$(region_sum "$1")" != "$2" ]; }
# changes REGION COMMAND...: sends the input the command makes and waits until the region shows its
# effect, which tells that the program has read it. Without ImageMagick the viewer settles instead.
changes() {
    local region=$1 before
    shift
    if [ "$have_import" != 1 ]; then
        "$@"
        settle
        return
    fi
    before=$(region_sum "$region")
    "$@"
    wait_until "the input \"$*\" to change the screen at $region" "$wait_limit" region_differs "$region" "$before"
}
# keyin_field: the text part of the key-in field, in the right half of the message strip's last row,
# after the prompt and the caret of an empty line. The strip's last row is found in the frame's
# left edge, above the scroll bar a frame smaller than its canvas shows.
strip_grey='#555555'
keyin_field() {
    local id WINDOW X Y WIDTH HEIGHT SCREEN bottom
    id=$(xdotool search --onlyvisible --name '^Panoscope - ' 2>/dev/null | head -n 1)
    [ -n "$id" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$id")"
    bottom=$(import -window root -crop "1x${HEIGHT}+$((X + 10))+$Y" +repage txt:- 2>/dev/null |
        awk -F'[ ,:]+' -v grey="$strip_grey" 'index($0, grey) { last = $2 } END { print last }')
    [ -n "$bottom" ] || return 1
    echo "$((WIDTH / 2 - 86))x14+$((X + WIDTH / 2 + 56))+$((Y + bottom - 16))"
}
field_colours() { import -window root -crop "$1" +repage miff:- 2>/dev/null | convert miff:- -format %k info:; }
field_blank() { [ "$(field_colours "$1")" = 1 ]; }
field_written() { ! field_blank "$1"; }
# type_keyin LINE: types the line into the key-in field and waits until the program has taken it,
# then for the viewer to settle. The field shows the typed text and empties once the program has
# read the Return that follows it; the programming interface alone can answer "idle" while the typed
# keys still wait in the display's queue.
type_keyin() {
    local field
    if [ "$have_import" != 1 ]; then
        xdotool type --delay 20 "$1"
        xdotool key Return
        settle
        return
    fi
    field=$(keyin_field) || { echo "no frame to type the key-in \"$1\" into" >&2; return 1; }
    xdotool type --delay 20 "$1"
    wait_until "the key-in field to echo \"$1\"" "$wait_limit" field_written "$field" || return 1
    xdotool key Return
    wait_until "the program to take the key-in \"$1\"" "$wait_limit" field_blank "$field" ||
        { shot "key-in-not-taken"; return 1; }
    settle
}

# start_viewer_in DIR [OPTION...]: the viewer on DIR/plant.dgn, started in DIR with the display-set
# question answered "y", checked to show its frame, then idle with the pointer over the main view.
start_viewer_in() {
    local dir=$1
    shift
    (cd "$dir" && exec "$viewer" "$@" -m y "$dir/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "the viewer starts in $dir $*" window_shown "Panoscope - $dir/plant.dgn" || cat "$work/err.txt"
    settle
    xdotool mousemove --sync 450 300
    settle
}
stop_viewer() {
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    program_pid=""
}
