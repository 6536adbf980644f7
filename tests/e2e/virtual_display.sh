# Shared by the end-to-end scripts; sourced, not run. Starts a private Xvfb display and offers the
# checks and screenshots the scripts record. Needs `shots` set; skips the test (77) when Xvfb or
# xdotool is missing. The program under test goes in program_pid, which the clean-up ends.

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

# start_virtual_display FIRST LAST: a display numbered in that range that nobody else holds.
start_virtual_display() {
    local n display=""
    for n in $(seq "$1" "$2"); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
    done
    [ -n "$display" ] || { echo "no free display number"; exit 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    # The test suite runs with the offscreen platform; the program must reach the virtual display.
    export QT_QPA_PLATFORM=xcb
    for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}

passed=0
failed=0
check() {  # check NAME CONDITION...
    local name=$1; shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
shot() { [ "$have_import" = 1 ] && import -window root "$shots/$1.png"; }
