#!/bin/bash
# Drives viewers on the sample plant under Xvfb through pn-api: two viewers take records 1 and 2 and
# list their design files; requests answer their statuses (unknown functions, short blocks, views
# set and read back exactly, bad cone angles, fits, the window centre of the target); a second
# client is answered while the first waits for the user's point; snapshot paths are checked and
# snapshots hold what the screen shows; a
# client that never reads its reply holds the viewer up no longer; after the first
# viewer is killed a third takes record 1; function 37 ends a viewer, and a client waiting for its
# events stops waiting. Screenshots go to the fourth
# argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ "$have_import" = 1 ] || { echo "ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-110}" "${PN_E2E_LAST_DISPLAY:-119}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

pids=()
stop_all() { for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; cleanup; }
trap stop_all EXIT

records() { "$client" list | wc -l; }
wait_records() {  # wait_records N: up to 90 s until N viewers are listed
    for _ in $(seq 900); do [ "$(records)" = "$1" ] && return 0; sleep 0.1; done
    return 1
}
start_viewer() {  # start_viewer DIR [STANDARD]: a viewer on a fresh copy of the sample plant in DIR,
                  # writing raster files in the library's STANDARD (1 TIFF) when given
    "$sample" "$1" >/dev/null || return 1
    # -m n: the sample's display-set manipulations are left unused, so no question holds the start.
    (cd "$1" && exec env ${2:+CFL_STANDARD=$2} "$viewer" -m n "$1/plant.dgn") >"$1.out" 2>"$1.err" &
    pids+=($!)
    last_pid=$!
}
status_of() {  # status_of ARGS...: the status line pn-api leaves on standard error
    "$client" "$@" 2>&1 >/dev/null | tail -1
}
block() { python3 -c "import struct,sys; sys.stdout.buffer.write($1)"; }
call_status() {  # call_status N PYTHON-BYTES [RECORD]: requests go to the second viewer, on top
    block "$2" | "$client" -r "${3:-2}" call "$1" - 2>&1 >/dev/null | tail -1
}
main_region=860x700+40+120
differ() {  # differ A B REGION: more than 1 % of the region's pixels changed between two shots
    [ "$have_import" = 1 ] || return 0
    local n total
    convert "$shots/$1.png" -crop "$3" +repage "$work/region-a.png" || return 2
    convert "$shots/$2.png" -crop "$3" +repage "$work/region-b.png" || return 2
    n=$(compare -metric AE -fuzz 8% "$work/region-a.png" "$work/region-b.png" null: 2>&1)
    total=$(convert "$work/region-a.png" -format "%[fx:w*h]" info:)
    awk -v n="$n" -v t="$total" 'BEGIN { exit !(n + 0 > t / 100) }'
}
ended() {  # ended PID: the process is gone or only waits to be reaped
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -z "$state" ] || [ "${state:0:1}" = Z ]
}

# With no viewer running, a wrong command line is still a usage error, not a missing viewer.
exit_of() { "$@" >/dev/null 2>&1; echo $?; }
check "a misspelt command is a usage error with no viewer" is "$(exit_of "$client" get-veiw 0)" 2
check "so are a missing and a wrong argument" is "$(exit_of "$client" fit):$(exit_of "$client" elements x)" 2:2
check "over the polled protocol too" is "$(exit_of "$client" --polled veresion)" 2
check "and so are a wrong, a missing and an extra argument there" \
    is "$(exit_of "$client" --polled get-view x):$(exit_of "$client" --polled fit):$(exit_of "$client" --polled version 1):$(exit_of "$client" --polled snapshot a b):$(exit_of "$client" --polled -V x version)" 2:2:2:2:2
check "where a right command finds no viewer" is "$(exit_of "$client" --polled version)" 1
check "a right command finds no viewer" is "$(exit_of "$client" version)" 1

start_viewer "$work/one"
first_pid=$last_pid
check "the first viewer appears in the registry" wait_records 1
start_viewer "$work/two" 1
second_pid=$last_pid
check "the second viewer appears too" wait_records 2
"$client" list >"$work/list.txt"
check "the first viewer holds record 1 with its design file" \
    grep -qx "1 $first_pid $work/one/plant.dgn" "$work/list.txt"
check "the second viewer holds record 2" grep -qx "2 $second_pid $work/two/plant.dgn" "$work/list.txt"
check "pn-api waits until the first viewer is idle" "$client" -r 1 wait-idle 20000
check "and until the second is" "$client" -r 2 wait-idle 20000
shot 01-two-viewers

check "function 0 answers an empty reply" is "$(block "b''" | "$client" -r 2 call 0 - 2>/dev/null | wc -c)" 0
check "function 0 answers done" is "$(call_status 0 "b''")" "status 0"
check "the version text" is "$("$client" -r 2 version 2>/dev/null)" "3.6.beta.2"
check "function 22 is unknown" is "$(call_status 22 "b''")" "status 2"
check "function 79 is unknown" is "$(call_status 79 "b''")" "status 2"
check "the high half of the number does not count" is "$(call_status $(( (5 << 16) | 63 )) "b''")" "status 0"
check "a block below the minimum answers 47" is "$(call_status 2 "bytes(100)")" "status 47"

# A view read, written back and read again is the same.
block "struct.pack('<i',0)" | "$client" -r 2 call 1 - >"$work/view0.bin" 2>/dev/null
check "function 2 takes back what function 1 gave" is "$("$client" -r 2 call 2 "$work/view0.bin" 2>&1 | tail -1)" "status 0"
block "struct.pack('<i',0)" | "$client" -r 2 call 1 - >"$work/view1.bin" 2>/dev/null
check "the view round-trips exactly" cmp -s <(tail -c +9 "$work/view0.bin" | head -c 120) \
    <(tail -c +9 "$work/view1.bin" | head -c 120)
cone() { python3 - "$work/view0.bin" "$1" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read()); struct.pack_into('<d', b, 88, float(sys.argv[2]))
sys.stdout.buffer.write(bytes(b))
PY
}
check "a cone of 160.01 answers 4" is "$(cone 160.01 | "$client" -r 2 call 2 - 2>&1 | tail -1)" "status 4"
check "a cone of 1.99 answers 4" is "$(cone 1.99 | "$client" -r 2 call 2 - 2>&1 | tail -1)" "status 4"
check "the eye at the target answers 9" is "$(python3 - "$work/view0.bin" <<'PY' | "$client" -r 2 call 2 - 2>&1 | tail -1
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read()); b[32:44] = b[8:20]
sys.stdout.buffer.write(bytes(b))
PY
)" "status 9"
check "a window of width 0 answers 21" is "$(call_status 24 "struct.pack('<5i',0,10,10,0,100)")" "status 21"
check "an unknown handle answers 23" is "$(call_status 21 "struct.pack('<3I',8,1,0)")" "status 23"

# The target of the main view lies at the window's centre.
centre=$(python3 - "$client" <<'PY'
import struct, subprocess, sys
def call(n, b):
    return subprocess.run([sys.argv[1], '-r', '2', 'call', str(n), '-'], input=b, capture_output=True).stdout
view = call(1, struct.pack('<i', 0))
x, y, outside = struct.unpack('<3i', call(61, view[8:20] + struct.pack('<i', 0)))
_, _, _, w, h = struct.unpack('<5i', call(39, struct.pack('<i', 0)))
print(x == w // 2 and y == h // 2 and outside == 0, x, y, w, h)
PY
)
check "function 61 of the target gives the window's centre ($centre)" is "${centre%% *}" True

check "fit answers done" is "$(status_of -r 2 fit 0)" "status 0"
sleep 2
shot 02-fit-whole
# A fit to the low quarter of the design's box shows less of it, larger.
quarter=$(python3 - "$client" <<'PY'
import struct, subprocess, sys
r = subprocess.run([sys.argv[1], '-r', '2', 'call', '8'], capture_output=True).stdout
lo, hi = struct.unpack('<3i', r[:12]), struct.unpack('<3i', r[12:24])
mid = [(a + b) // 2 for a, b in zip(lo, hi)]
print(repr(struct.pack('<ii3i3i', 0, 0, *lo, *mid[:2], hi[2])))
PY
)
check "a fit to part of the design answers done" is "$(call_status 14 "$quarter")" "status 0"
sleep 2
shot 03-fit-quarter
check "the fit changed the main view" differ 02-fit-whole 03-fit-quarter $main_region

# While one client waits for the user's point, another is answered.
prompt=$work/prompt.bin
block "b'Pick a point'.ljust(260, b'\0')" >"$prompt"
timeout 60 "$client" -r 2 call 6 "$prompt" >"$work/point.bin" 2>"$work/point.txt" &
point_client=$!
sleep 2
check "a second client is answered during the point input" \
    is "$(block "struct.pack('<i',1)" | "$client" -r 2 call 1 - 2>/dev/null | wc -c)" 136
check "the point input still waits" kill -0 $point_client
# The viewer is busy while it waits for the point: a wait for idle longer than a signed word's
# milliseconds waits too, until the point is given.
timeout 60 "$client" -r 2 wait-idle 3000000000 2>/dev/null &
idle_waiter=$!
sleep 0.5
check "a long wait for idle waits while the point input does" kill -0 $idle_waiter
shot 04-point-prompt
xdotool mousemove 450 500 click 1
wait $point_client
wait $idle_waiter
check "and ends idle once the point is given" is "$?" 0
check "the point input answers done" is "$(tail -1 "$work/point.txt")" "status 0"
check "its reply has no cancel word" is "$(python3 -c "import struct,sys; print(struct.unpack_from('<i', open(sys.argv[1],'rb').read(), 16)[0])" "$work/point.bin")" 0

# Snapshot paths: a directory, an existing file without the overwrite flag.
snap_block() { echo "struct.pack('<I',$1) + b'$2'.ljust(256, b'\0') + bytes(28)"; }
check "a snapshot to a directory answers 29" is "$(call_status 19 "$(snap_block 1 "$work")")" "status 29"
touch "$work/there.tif"
check "an existing file without overwrite answers 32" is "$(call_status 19 "$(snap_block 0 "$work/there.tif")")" "status 32"
check "a missing directory answers 30" is "$(call_status 19 "$(snap_block 1 "$work/none/x.tif")")" "status 30"

# Snapshots of the main view in the library's standard (TIFF here) and as a bitmap file hold what
# the screen shows there (the rows above the message strip, which covers the view's last rows).
same_as_screen() {  # same_as_screen SNAPSHOT SCREENSHOT: the snapshot's pixels lie on the screen
    python3 - "$1" "$2" 900 >"$work/same.txt" <<'PY' || return 1
import random, subprocess, sys
def ppm(path):
    data = subprocess.run(['convert', path, '-depth', '8', 'ppm:-'], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        end = at
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[at:end]); at = end
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:at + 1 + w * h * 3]
sw, sh, s = ppm(sys.argv[1]); W, H, S = ppm(sys.argv[2]); rows = min(int(sys.argv[3]), sh)
rng = random.Random(1)
samples = [(rng.randrange(sw), rng.randrange(rows)) for _ in range(2000)]
def bad_at(dx, dy):
    bad = 0
    for x, y in samples:
        a = (y * sw + x) * 3; b = ((y + dy) * W + x + dx) * 3
        if s[a:a + 3] != S[b:b + 3]:
            bad += 1
            if bad > 20: break
    return bad
_, dx, dy = min((bad_at(dx, dy), dx, dy) for dy in range(min(80, H - rows + 1)) for dx in range(min(20, W - sw + 1)))
diff = 0
for y in range(rows):
    a, b = y * sw * 3, ((y + dy) * W + dx) * 3
    if s[a:a + sw * 3] != S[b:b + sw * 3]:
        diff += sum(1 for x in range(sw) if s[a + 3 * x:a + 3 * x + 3] != S[b + 3 * x:b + 3 * x + 3])
print(dx, dy, diff)
sys.exit(diff != 0)
PY
}
check "a snapshot in the library's standard answers done" is "$(call_status 19 "$(snap_block 1 "$work/main.tif")")" "status 0"
check "a bitmap snapshot answers done" is "$(call_status 19 "$(snap_block 17 "$work/main.bmp")")" "status 0"
shot 05-snapshots
read -r _ _ view_w view_h <<<"$(python3 -c "import struct,subprocess,sys; r=subprocess.run([sys.argv[1],'-r','2','call','39','-'],input=struct.pack('<i',0),capture_output=True).stdout; print(*struct.unpack('<5i',r)[1:])" "$client")"
check "ImageMagick reads the TIFF snapshot at the window's size" is "$(identify -format %wx%h "$work/main.tif")" "${view_w}x$view_h"
check "ImageMagick reads the bitmap snapshot at the window's size" is "$(identify -format %wx%h "$work/main.bmp")" "${view_w}x$view_h"
check "the TIFF snapshot holds what the screen shows" same_as_screen "$work/main.tif" "$shots/05-snapshots.png"
check "the bitmap snapshot holds what the screen shows" same_as_screen "$work/main.bmp" "$shots/05-snapshots.png"

# A main view placed at a new size by function 24 is drawn at that size, and high-resolution
# snapshots come at the size their block asks for: by scale, or by width, height and factor.
hires_block() {  # hires_block FLAGS PATH WIDTH HEIGHT FACTOR SCALE
    echo "struct.pack('<I',$1) + b'$2'.ljust(256, b'\0') + struct.pack('<5id',1,0,$3,$4,$5,$6)"
}
check "function 24 places the main view at 620 x 420" is "$(call_status 24 "struct.pack('<5i',0,0,0,620,420)")" "status 0"
sleep 3
shot 06-resized
check "a bitmap snapshot of the resized view answers done" is "$(call_status 19 "$(snap_block 17 "$work/resized.bmp")")" "status 0"
check "it has the new size" is "$(identify -format %wx%h "$work/resized.bmp")" "620x420"
check "and holds what the screen shows" same_as_screen "$work/resized.bmp" "$shots/06-resized.png"
centred() {  # centred IMAGE: most of the drawn pixels lie in the middle half of the rows, as they do
            # at the full size; a picture left at the old size shows only its lower edge
    python3 - "$1" <<'PY'
import subprocess, sys
data = subprocess.run(['convert', sys.argv[1], '-depth', '8', 'gray:-'], capture_output=True, check=True).stdout
w, h = map(int, subprocess.run(['identify', '-format', '%w %h', sys.argv[1]], capture_output=True, text=True).stdout.split())
rows = [sum(1 for v in data[y * w:(y + 1) * w] if v > 16) for y in range(h)]
middle = sum(rows[h // 4:3 * h // 4])
sys.exit(not (sum(rows) > 0 and middle * 2 > sum(rows)))
PY
}
check "the model stands in the middle of the resized view, as before" centred "$work/resized.bmp"
check "a snapshot by scale 0.01 answers done" is "$(call_status 19 "$(hires_block 25 "$work/scaled.bmp" 0 0 1 0.01)")" "status 0"
check "its smaller side is 10 pixels" is "$(identify -format %wx%h "$work/scaled.bmp")" "14x10"
check "a 1240 x 840 snapshot at factor 2 answers done" is "$(call_status 19 "$(hires_block 17 "$work/large.bmp" 1240 840 2 0)")" "status 0"
check "it has that size" is "$(identify -format %wx%h "$work/large.bmp")" "1240x840"
# pn-api takes a relative snapshot name from its own directory, not from the viewer's.
mkdir -p "$work/here"
check "pn-api writes a snapshot of a relative name where it runs" \
    bash -c "cd '$work/here' && '$client' -r 2 snapshot here.bmp 2>/dev/null && test -s here.bmp"

# A client that sends and never reads its reply holds the viewer up no longer: replies are queued.
python3 - "$PN_API_DIR/Panoscope_API_2.sock" <<'PY' &
import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(struct.pack('<3I', 2, 1, 4) + struct.pack('<i', 0))
time.sleep(40)
PY
silent=$!
sleep 1
started=$(date +%s)
check "the viewer answers again after a silent client" is "$(call_status 0 "b''" 2)" "status 0"
waited=$(( $(date +%s) - started ))
echo "after a silent client: answered in $waited s"
check "at once ($waited s)" test "$waited" -le 2
kill $silent 2>/dev/null

# An idle viewer uses no CPU while the interface waits.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(cpu "$second_pid"); sleep 5; after=$(cpu "$second_pid")
echo "idle viewer: $((after - before)) clock ticks of CPU in 5 s"
check "an idle viewer uses almost no CPU ($((after - before)) ticks in 5 s)" test $((after - before)) -le 25

# A killed viewer's record goes to the next viewer.
kill -9 "$first_pid"
check "the killed viewer leaves the list" wait_records 1
start_viewer "$work/three"
third_pid=$last_pid
check "a third viewer appears" wait_records 2
check "the third viewer takes record 1" grep -q "^1 $third_pid " <("$client" list)

# Random, cut and oversized blocks and broken frames for every function number (37 aside, which
# ends the program) never bring the viewer down, and it answers function 0 afterwards. Right clicks
# and Escape end the requests that wait for the user. PN_API_FUZZ_SECONDS sets the duration.
(while :; do xdotool mousemove 450 500 click 3; sleep 0.7; xdotool key Escape; sleep 0.7; done) &
canceller=$!
python3 - "$PN_API_DIR/Panoscope_API_1.sock" "${PN_API_FUZZ_SECONDS:-20}" >"$work/fuzz.txt" 2>&1 <<'PY'
import os, random, socket, struct, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
rng = random.Random(int(os.environ.get('PN_API_FUZZ_SEED', '7')))
minimum = {1: 4, 2: 136, 4: 8, 5: 260, 6: 260, 13: 8, 14: 32, 15: 16, 16: 16, 18: 16, 19: 288, 21: 12,
           24: 20, 25: 4, 26: 4, 36: 16, 39: 4, 40: 8, 41: 4, 42: 8, 43: 8, 44: 4, 47: 4, 48: 256,
           49: 4, 50: 16, 51: 16, 52: 4, 61: 16, 62: 272, 65: 36, 66: 36, 76: 60,
           9: 260, 10: 524, 11: 260, 12: 260, 17: 12, 20: 12, 23: 12, 28: 260, 29: 260, 30: 864, 32: 16,
           33: 264, 34: 4, 35: 256, 53: 12, 54: 12, 55: 56, 56: 12, 67: 52, 68: 60, 69: 12, 70: 16, 72: 12,
           77: 20}
def connect():
    s = socket.socket(socket.AF_UNIX); s.settimeout(60); s.connect(path)
    read(s, 12 + 4)
    return s
def read(s, n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: raise ConnectionError('closed')
        data += chunk
    return data
def block_for(f):
    kind = rng.random()
    n = minimum.get(f, 0)
    if kind < 0.2 and n: return os.urandom(n - 1)                 # cut below the minimum
    if kind < 0.5: return os.urandom(rng.randrange(0, 1200))       # random
    b = bytearray(os.urandom(max(n, 8)))                           # plausible words, wild values
    for at in range(0, len(b) - 3, 4):
        struct.pack_into('<i', b, at, rng.choice([0, 1, 2, 3, -1, 7, 8, 16, 255, 256, 2**31 - 1, -2**31, rng.randrange(-10**6, 10**6)]))
    return bytes(b)
s, sent, broken, deadline = connect(), 0, 0, time.time() + seconds
while time.time() < deadline:
    f = rng.randrange(0, 90)
    if f == 37: continue
    word = f | (rng.randrange(1, 65536) << 16 if rng.random() < 0.1 else 0)
    try:
        r = rng.random()
        if r < 0.02:
            s.sendall(struct.pack('<3I', 2, word, 64 << 20)); raise ConnectionError('oversized')
        if r < 0.04:
            s.sendall(struct.pack('<3I', rng.randrange(6, 99), 0, 0)); raise ConnectionError('bad kind')
        if r < 0.06:
            s.sendall(struct.pack('<3I', 2, word, 100) + b'x' * 10); raise ConnectionError('cut frame')
        block = block_for(f)
        s.sendall(struct.pack('<3I', 2, word, len(block)) + block)
        sent += 1
        while True:
            kind, value, length = struct.unpack('<3I', read(s, 12))
            read(s, length)
            if kind == 5: break
            s.sendall(struct.pack('<3I', 4, rng.randrange(0, 3), 0))
    except (ConnectionError, OSError):
        broken += 1
        s.close(); s = connect()
print(sent, 'requests,', broken, 'connections broken on purpose')
PY
fuzz_rc=$?
kill $canceller 2>/dev/null; wait $canceller 2>/dev/null
xdotool key Escape
cat "$work/fuzz.txt"
check "the fuzz client finished" test "$fuzz_rc" = 0
kill -0 "$third_pid" || tail -40 "$work/three.err"
check "the fuzzed viewer lives" kill -0 "$third_pid"
check "the fuzzed viewer answers function 0" is "$(call_status 0 "b''" 1)" "status 0"
check "no fault was reported" bash -c "! grep -q 'ERROR: AddressSanitizer\|runtime error' '$work/three.err'"

# Function 37 ends the program; a client waiting for its events learns that it has gone.
"$client" -r 2 subscribe 1 >"$work/subscriber.txt" 2>&1 &
subscriber=$!
for _ in $(seq 100); do grep -q subscribed "$work/subscriber.txt" && break; sleep 0.1; done
check "function 37 answers done" is "$(call_status 37 "b''" 2)" "status 0"
for _ in $(seq 200); do ended "$second_pid" && break; sleep 0.1; done
check "function 37 ended the second viewer" ended "$second_pid"
for _ in $(seq 100); do ended "$subscriber" && break; sleep 0.1; done
check "the subscriber to the ended viewer stops waiting" ended "$subscriber"
kill "$subscriber" 2>/dev/null
wait "$subscriber"
check "and says so with exit status 1" is "$?:$(tail -1 "$work/subscriber.txt")" "1:pn-api: the viewer has ended"
check "one viewer is left" wait_records 1

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
