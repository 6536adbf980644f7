#!/bin/bash
# Times large snapshots of the sample plant in the running viewer, with its peak memory against the
# viewer's after its first frame. Writes the plant (a million objects by default), then for each
# case starts the viewer afresh on its own Xvfb display, opens the snapshot form through the key-in
# line and asks for the picture: a bitmap at the main view's own size (one pass of the renderer:
# one frame), then WIDTH x HEIGHT and twice that, aspect ratio free, factor 1, as raster files of
# the library's standard. A file takes its name only when it is complete, so its appearance ends
# the timing.
# Usage: bench/bench_snapshot.sh BUILD_DIR [OBJECTS] [WIDTH HEIGHT] [DISPLAY]
# Needs Xvfb and xdotool. Prints per case the time, the peak after the first frame, the peak after
# the snapshot and the file's size.
set -eu
build=$(cd "${1:-build}" && pwd)
objects=${2:-1000000}
width=${3:-6000}
height=${4:-4000}
display=${5:-:121}
work=$(mktemp -d)
viewer= xvfb=
stop() {
    if [ -n "$viewer" ]; then kill "$viewer" 2>/dev/null; wait "$viewer" 2>/dev/null || true; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; fi
    viewer= xvfb=
}
trap 'stop; rm -rf "$work"' EXIT
"$build/bin/pn-sample" "$work/plant" --objects "$objects" > /dev/null
export DISPLAY=$display

peak() { awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$viewer/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$viewer/stat"; }
keys() { xdotool type --delay 20 "$1"; xdotool key Return; sleep 0.5; }

start_viewer() {
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb=$!
    sleep 1
    rm -rf "$work/home"
    mkdir -p "$work/home"
    (cd "$work" && HOME=$work/home XDG_CONFIG_HOME=$work/home exec "$build/bin/panoscope" "$work/plant/plant.dgn") \
        > "$work/out.txt" 2> "$work/err.txt" &
    viewer=$!
    for _ in $(seq 600); do
        xdotool search --onlyvisible --name "^Panoscope - " > /dev/null 2>&1 && break
        sleep 0.5
    done
    # Loaded and drawn: the viewer's CPU use has settled.
    local last now
    last=$(cpu_ticks)
    for _ in $(seq 600); do
        sleep 2
        now=$(cpu_ticks)
        [ "$now" -le $((last + 5)) ] && break
        last=$now
    done
}

# snap NAME [WIDTH HEIGHT]: one snapshot through the form in a fresh viewer.
snap() {
    local name=$1 w=${2:-} h=${3:-} frame_peak started ended
    start_viewer
    frame_peak=$(peak)
    xdotool mousemove 600 980 click 1
    sleep 0.3
    keys "snapshot"
    sleep 1.5
    keys "$name"
    if [ -n "$w" ]; then
        # The form's aspect toggle, then width and height.
        xdotool mousemove 620 465 click 1
        sleep 0.5
        for field in "340 367 $w" "492 367 $h"; do
            set -- $field
            xdotool mousemove "$1" "$2" click 1
            sleep 0.3
            for _ in $(seq 8); do xdotool key BackSpace; done
            keys "$3"
        done
    fi
    started=$(date +%s.%N)
    xdotool mousemove 682 245 click 1
    for _ in $(seq 12000); do
        [ -e "$work/plant/$name" ] && break
        sleep 0.05
    done
    ended=$(date +%s.%N)
    [ -e "$work/plant/$name" ] || { echo "$name was not written"; exit 1; }
    sleep 1
    echo "$name ${w:-view}x${h:-size}: $(echo "$ended - $started" | bc) s, frame peak $frame_peak MiB," \
        "snapshot peak $(peak) MiB, $(stat -c %s "$work/plant/$name") bytes"
    stop
}

snap one.bmp
snap big.rgb "$width" "$height"
snap bigger.rgb "$((width * 2))" "$((height * 2))"
