#!/usr/bin/env bash
# Times the viewer from its start to an idle main loop with all three views drawn, as a user who
# opens a plant waits for it, for the small sample and the plants of 100,000 and 1,000,000 objects.
#
# Each run starts the viewer afresh under its own Xvfb display on a fresh copy of the plant (the
# viewer keeps views, levels and settings beside the model), polls `pn-api list` until the viewer
# has entered itself in the registry (once its files are loaded) and then `pn-api wait-idle`, which
# answers when the main loop waits for input: start-up draws the three views before that. Prints,
# per plant, the median and the range of RUNS runs of each time, in seconds from the start of the
# process.
#
#   bench/bench_startup.sh BUILD [RUNS] [DISPLAY_NUMBER] [SIZES]
#
# SIZES is a list of object counts, "sample" for the small sample (default "sample 100000
# 1000000"). PN_STARTUP_OTHER=BUILD2 alternates every run with the viewer of a second build on the
# same plant, for before-and-after figures taken side by side. Needs Xvfb.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
display=:${3:-420}
sizes=${4:-sample 100000 1000000}
other=${PN_STARTUP_OTHER:+$(cd "$PN_STARTUP_OTHER" && pwd)}

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_startup.XXXXXX")
xvfb="" viewer=""
stop_viewer() {
    if [ -n "$viewer" ]; then
        kill "$viewer" 2>/dev/null || true
        wait "$viewer" 2>/dev/null || true
    fi
    viewer=""
}
cleanup() {
    stop_viewer
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
export PN_API_DIR=$work/api
mkdir -p "$PN_API_DIR" && chmod 700 "$PN_API_DIR"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# one_run BUILD PLANT: sets `times` to "LISTED IDLE" for one start of BUILD's viewer on a copy of
# PLANT.
one_run() {
    local bin=$1/bin plant=$2 run=$work/run started listed
    rm -rf "${run:?}" "${work:?}/home"
    cp -r "$plant" "$run"
    mkdir -p "$work/home"
    started=$(now)
    (cd "$run" && HOME=$work/home XDG_CONFIG_HOME=$work/home exec "$bin/panoscope" plant.dgn) \
        > "$work/viewer.out" 2>&1 &
    viewer=$!
    until "$bin/pn-api" list > /dev/null 2>&1; do
        if ! kill -0 "$viewer" 2> /dev/null; then
            echo "the viewer of $1 ended early:" >&2
            tail -n 5 "$work/viewer.out" >&2
            exit 1
        fi
        sleep 0.02
    done
    listed=$(since "$started")
    "$bin/pn-api" wait-idle 120000 2> /dev/null || { echo "the viewer did not become idle" >&2; exit 1; }
    times="$listed $(since "$started")"
    stop_viewer
}

# summary VALUES...: the median and range.
summary() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        printf "median %.2f s (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo "load: $(uptime)"
for size in $sizes; do
    plant=$work/plant-$size
    if [ "$size" = sample ]; then
        "$build/bin/pn-sample" "$plant" > /dev/null
    else
        "$build/bin/pn-sample" "$plant" --objects "$size" > /dev/null
    fi
    listed=() idle=() listed_other=() idle_other=()
    for ((i = 0; i < runs; i++)); do
        one_run "$build" "$plant"
        read -r l d <<< "$times"
        listed+=("$l") idle+=("$d")
        if [ -n "$other" ]; then
            one_run "$other" "$plant"
            read -r l d <<< "$times"
            listed_other+=("$l") idle_other+=("$d")
        fi
    done
    echo "$size: listed $(summary "${listed[@]}"), idle $(summary "${idle[@]}") (runs: ${idle[*]})"
    if [ -n "$other" ]; then
        echo "$size, $other: listed $(summary "${listed_other[@]}"), idle $(summary "${idle_other[@]}")" \
            "(runs: ${idle_other[*]})"
    fi
    rm -rf "$plant"
done
echo "load: $(uptime)"
