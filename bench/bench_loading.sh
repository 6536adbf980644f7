#!/bin/sh
# Times the viewer's loading of the sample plant against pn-dump's reading of the same files.
#
# Writes the sample plant at OBJECTS display objects (300,000 by default), times pn-dump on it RUNS
# times, then starts the real viewer RUNS times on an Xvfb display and records, by uprobes on the
# viewer's own functions, when the loading passes begin and when each view's frame begins and
# ends. After loading, the developer key-ins "kvqt on" and "time" redraw the main view once, which
# gives the main view's frame time. Reported per run, in seconds:
#
#   load     from the start of the loading passes to the end of the last of the three views drawn
#   billboard  the part of it start-up spends after the first pass waiting for the start-up
#            billboard's time to run out (none once the passes outlast it)
#   frames   one full frame of the plan, elevation and main view
#   limit    twice pn-dump's median time plus the three frames, against which the load less the
#            billboard's wait is judged
#
# Needs perf with uprobes (root), Xvfb and xdotool.
# Usage: bench/bench_loading.sh BUILD_DIR [OBJECTS] [RUNS] [DISPLAY_NUMBER]
set -eu
build=$(cd "${1:-build}" && pwd)
objects=${2:-300000}
runs=${3:-3}
display=:${4:-54}
viewer="$build/bin/panoscope"
# Seconds to allow for start-up and loading before the main view is timed.
load_wait=${LOAD_WAIT:-15}

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    perf probe -q -d 'probe_panoscope:*' 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/pn-sample" "$work/plant" --objects "$objects" > "$work/sample.txt"
echo "sample: $(tail -n 1 "$work/sample.txt")"
echo "load: $(uptime)"

now() { date +%s.%N; }

dump_times=
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(now)
    "$build/bin/pn-dump" "$work/plant/plant.dgn" > /dev/null
    end=$(now)
    dump_times="$dump_times $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
    i=$((i + 1))
done
dump_median=$(echo $dump_times | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "pn-dump:$(printf ' %.3f' $dump_times)  median $(printf '%.3f' "$dump_median")"

perf probe -q -d 'probe_panoscope:*' 2>/dev/null || true
for f in zeps_pass1 view_update; do
    perf probe -q -x "$viewer" --add "$f"
    perf probe -q -x "$viewer" --add "${f}_ret=$f%return"
done
perf probe -q -x "$viewer" --no-demangle --add 'billboard_closed=_ZN6winsys15Close_billboardEv%return'

Xvfb "$display" -screen 0 1600x1200x24 > /dev/null 2>&1 &
xvfb_pid=$!
sleep 1

i=0
while [ "$i" -lt "$runs" ]; do
    run="$work/run$i"
    cp -r "$work/plant" "$run"
    (cd "$run" && DISPLAY=$display QT_QPA_PLATFORM=xcb \
        exec perf record -q -e 'probe_panoscope:*' -o "$run/probes.data" -- "$viewer" plant.dgn \
        > "$run/viewer.out" 2>&1) &
    perf_pid=$!
    sleep "$load_wait"
    DISPLAY=$display xdotool mousemove 400 400
    for keyin in 'kvqt on' 'time'; do
        DISPLAY=$display xdotool type --delay 20 "$keyin"
        DISPLAY=$display xdotool key Return
        sleep 1
    done
    sleep 3
    viewer_pid=$(pgrep -P "$perf_pid" | head -n 1 || true)
    [ -n "$viewer_pid" ] && kill -TERM "$viewer_pid" || true
    wait "$perf_pid" || true
    perf script -i "$run/probes.data" -F time,event 2> /dev/null | awk -v dump="$dump_median" '
        /zeps_pass1:/ && start == "" { start = $1 + 0 }
        /zeps_pass1_ret/ && scanned == "" { scanned = $1 + 0 }
        /billboard_closed/ && scanned != "" && n == 0 && waited == "" { waited = $1 - scanned }
        /view_update:/ { begin = $1 + 0 }
        /view_update_ret/ { frame[++n] = $1 - begin; if (n == 2) loaded = $1 - start }
        END {
            if (n < 3) { print "  incomplete run: " n " view frames recorded"; exit 1 }
            limit = 2 * dump + frame[1] + frame[2] + frame[3]
            net = loaded - waited
            printf "  load %.3f  billboard %.3f  frames plan %.3f elevation %.3f main %.3f  limit %.3f  %s\n",
                   loaded, waited, frame[1], frame[2], frame[3], limit, net <= limit ? "within" : "OVER"
        }'
    i=$((i + 1))
done
echo "load: $(uptime)"
