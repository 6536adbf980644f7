#!/bin/bash
# Where clients find a viewer, on the sample plant under Xvfb. A viewer that asks at start-up
# whether to keep the display-set file's manipulations is listed while the question waits: it
# answers the version and tells other requests it is busy, and serves them once answered. A viewer
# whose runtime directory anybody may write keeps its files elsewhere, says so, and is still found;
# another user (nobody) who swaps the private folder there for a link to a directory of its own
# gets none of the viewer's files. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-260}" "${PN_E2E_LAST_DISPLAY:-269}"
export HOME=$work XDG_CONFIG_HOME=$work

"$sample" "$work/plant" >/dev/null || { echo "the sample plant could not be written"; exit 1; }
plant=$work/plant
# A set of the process lines (level 10), hidden: the file holds a manipulation to ask about.
cat >"$plant/plant.dst" <<'DST'
Display Set File Version 1.0

[DEFINITION SECTION]
<Display Set>
40 kept pipes
<Definition>
FIND Level 10

[MANIPULATION SECTION]
show shade hilight
 40 h
DST

listed_pid() { "$client" list 2>/dev/null | grep -q "^[0-9]* $program_pid "; }
answer_of() { "$client" "$@" 2>&1 >/dev/null | tail -1; }
quiet_version() { "$client" version >/dev/null 2>&1; }

(cd "$plant" && exec "$viewer" "$plant/plant.dgn") >"$work/out.txt" 2>"$work/err.txt" &
program_pid=$!
check "the viewer starts" window_shown "Panoscope - $plant/plant.dgn"
check "it is listed while it asks about the kept manipulations" wait_until "the viewer listed" 20 listed_pid
settle
shot 01-question
check "and answers the version" quiet_version
check "and a view request busy" is "$(answer_of get-view 0)" "status 50"
not_idle() { ! "$client" wait-idle 500 >/dev/null 2>&1; }
check "and is not idle" not_idle
# The question's "Yes", in the middle of the main view.
xdotool mousemove --sync 418 416 click 1
check "the viewer becomes idle" "$client" wait-idle 60000
check "and serves the view request" "$client" get-view 0
settle
shot 02-answered
"$client" call 37 </dev/null >/dev/null 2>&1
check "the viewer ends" ended_with 0

# A runtime directory anybody may write, the override unset: the viewer and its clients meet in
# /tmp/panoscope-<uid>, and what another user puts in the runtime directory gets nothing.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    runtime=$(mktemp -d /tmp/pn-runtime-XXXXXX)
    trap 'cleanup; rm -rf "$runtime"' EXIT
    chmod 0777 "$runtime"
    fallback=/tmp/panoscope-$(id -u)
    (cd "$plant" && unset PN_API_DIR && XDG_RUNTIME_DIR=$runtime exec "$viewer" -m n "$plant/plant.dgn") \
        >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
    check "a viewer starts with a runtime directory anybody may write" window_shown "Panoscope - $plant/plant.dgn"
    as_ours() { (unset PN_API_DIR && XDG_RUNTIME_DIR=$runtime "$@"); }
    listed_ours() { as_ours "$client" list 2>/dev/null | grep -q "^[0-9]* $program_pid "; }
    check "it is listed by a client of the same environment" wait_until "the viewer listed" "$wait_limit" listed_ours
    settle
    shot 03-runtime-passed-over
    check "its socket is there" test -S "$fallback/Panoscope_API_$(as_ours "$client" list | grep " $program_pid " | cut -d' ' -f1).sock"
    # The other user moves the private folder aside, were it there, and links one of its own in.
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c \
        "mv '$runtime/panoscope' '$runtime/moved' 2>/dev/null; mkdir '$runtime/theirs' && ln -s theirs '$runtime/panoscope'"
    check "the other user's link is in place" test -L "$runtime/panoscope"
    # Two of the viewer's periodic checks of the registry.
    sleep 3.5
    check "none of the viewer's files are in the other user's directory" is "$(ls -A "$runtime/theirs")" ""
    check "the viewer is still listed" listed_ours
    check "and answers" as_ours "$client" version
    as_ours "$client" call 37 </dev/null >/dev/null 2>&1
    check "the viewer ends" ended_with 0
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
