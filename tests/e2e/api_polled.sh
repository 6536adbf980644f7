#!/bin/bash
# The polled protocol driven through pn-api --polled on a sample plant of about 25,000 objects under
# Xvfb: the unassigned numbers answer 2; a view set through the record reads back and a refused one
# changes nothing; a set defined through the record lists its elements in batches of 949 handles,
# the same handles as the message protocol gives; a definition of 20 lines with a description comes
# back as 15 lines, 5 lines and the description; hiding the set takes it off the screen; a client
# killed in the middle of a long list frees the viewer at once; after function 37 the record says
# the viewer stopped (alive 0, status 1). Two clients in loops at once, a client slow to answer its
# batches beside a prober, a point request whose client is killed and a snapshot beside a prober each
# get their own answers, or busy within a bound. Screenshots go to the fourth argument.
set -u
viewer=$(realpath "$1")
sample=$(realpath "$2")
client=$(realpath "$3")
api_client=$client
shots=${4:-$(mktemp -d)}
source "$(dirname "$0")/virtual_display.sh"
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ "$have_import" = 1 ] || { echo "ImageMagick missing: skipped"; exit 77; }
start_virtual_display "${PN_E2E_FIRST_DISPLAY:-110}" "${PN_E2E_LAST_DISPLAY:-119}"
export HOME=$work XDG_CONFIG_HOME=$work
export PN_API_DIR=$work/api

# record PYTHON: writes the data part (4080 bytes from +16) that the statements fill; they write with
# put(FMT, OFFSET, VALUES...) and text(OFFSET, TEXT) at record offsets; more parts follow with
# part() (each answers one request for input).
record() {
    python3 - "$work/block.bin" <<PY
import struct, sys
parts = [bytearray(4080)]
def put(fmt, at, *v): struct.pack_into('<' + fmt, parts[-1], at - 16, *v)
def text(at, t): parts[-1][at - 16:at - 16 + len(t)] = t.encode()
def part(): parts.append(bytearray(4080))
$1
open(sys.argv[1], 'wb').write(b''.join(parts))
PY
}
# polled N: sends function N with the last record written; the batches and the final data part go
# to $work/out.bin, the status line is printed.
polled() {
    "$client" --polled call "$1" "$work/block.bin" >"$work/out.bin" 2>"$work/out.err"
    tail -1 "$work/out.err"
}
# out PYTHON: runs the statements on the chunks of the last answer (chunks[k], 4080 bytes each,
# at record offsets through get(FMT, CHUNK, OFFSET) and line(CHUNK, OFFSET)).
out() {
    python3 - "$work/out.bin" <<PY
import struct, sys
b = open(sys.argv[1], 'rb').read()
chunks = [b[i:i + 4080] for i in range(0, len(b), 4080)]
def get(fmt, k, at): return struct.unpack_from('<' + fmt, chunks[k], at - 16)
def line(k, at): return chunks[k][at - 16:at - 16 + 256].split(b'\0')[0].decode()
$1
PY
}
main_region=860x700+40+120
changed_pixels() {  # changed_pixels A B: pixels of the main view that differ between two shots
    convert "$shots/$1.png" -crop $main_region +repage "$work/a.png"
    convert "$shots/$2.png" -crop $main_region +repage "$work/b.png"
    compare -metric AE -fuzz 8% "$work/a.png" "$work/b.png" null: 2>&1
}
shared="$PN_API_DIR/Panoscope_API_shmem"
shared_field() {  # shared_field FMT OFFSET: a value of the shared record as it is now
    python3 -c "import struct; print(struct.unpack_from('<$1', open('$shared','rb').read(), $2)[0])"
}

"$sample" "$work/plant" --objects 25000 >/dev/null || exit 1
(cd "$work/plant" && exec "$viewer" -m n "$work/plant/plant.dgn") >"$work/viewer.out" 2>"$work/viewer.err" &
program_pid=$!
one_viewer() { [ "$("$client" list | wc -l)" = 1 ]; }
wait_until "the viewer's record" 90 one_viewer
check "the viewer is idle" "$client" wait-idle 120000
check "the record names the viewer and says it runs" is "$(shared_field I 4) $(shared_field B 9)" "$program_pid 1"

record ""
check "function 0 answers 0" is "$(polled 0)" "status 0"
for n in 22 27 44 300; do check "function $n is unknown" is "$(polled $n)" "status 2"; done
check "the version text" is "$("$client" --polled version 2>/dev/null)" "3.6.beta.2"
mkdir -p "$work/here"
check "a snapshot of a relative name is written where pn-api runs" \
    bash -c "cd '$work/here' && '$client' --polled snapshot here.bmp 2>/dev/null && test -s here.bmp"

# A main view set through the record reads back as it was set.
record "put('i', 16, 0); put('3i', 24, 600000, 452000, 87500); put('3i', 48, 640000, -2500000, 700000)
put('5i', 60, 0, 0, 1, 0, 1); put('5d', 80, 50.0, 30.0, 40.0, 45.0, 1.25)"
check "function 2 sets the main view" is "$(polled 2)" "status 0"
record "put('i', 16, 0)"
check "function 1 reads it back" is "$(polled 1; out 'print(*get("3i", 0, 24), *get("3i", 0, 48), *get("5d", 0, 80))')" \
    "status 0
600000 452000 87500 640000 -2500000 700000 50.0 30.0 40.0 45.0 1.25"
settle
shot 01-view-set
record "put('i', 16, 0); put('3i', 24, 1, 2, 3); put('3i', 48, 4, 5, 6); put('5d', 80, 50.0, 0.0, 0.0, 150.0, 1.0)"
check "an ambient of 150 answers 7" is "$(polled 2)" "status 7"
record "put('i', 16, 0)"
check "and leaves the view as it was" is "$(polled 1; out 'print(*get("3i", 0, 24), get("d", 0, 104)[0])')" \
    "status 0
600000 452000 87500 45.0"

# A set of every level, listed element by element in batches and compared with the other protocol.
levels="' FIND Level ' + ','.join(str(i) for i in range(1, 64))"
record "put('2I', 16, 0, 1); put('H', 32, 41); text(36, 'everything'); text(292, $levels)"
check "function 10 defines the set" is "$(polled 10)" "status 0"
record "put('HBB', 20, 41, 0, 0)"
check "function 12 lists it" is "$(polled 12)" "status 0"
out 'n = get("I", 0, 16)[0]
full, rest = divmod(n, 949)
assert len(chunks) == full + 1 and rest, (n, len(chunks))
handles = [h for k in range(full) for h in get("949I", k, 280)] + list(get("%dI" % rest, full, 280))
print(n, len(chunks) - 1); open("'"$work"'/polled.txt", "w").write(" ".join(map(str, handles)))' >"$work/counts.txt"
check "in full batches of 949 handed over with 0xFFFE and the rest with the status" \
    is "$(grep -c '^batch$' "$work/out.err") $(cut -d' ' -f2 "$work/counts.txt")" \
    "$(cut -d' ' -f2 "$work/counts.txt") $(cut -d' ' -f2 "$work/counts.txt")"
check "more than two batches" test "$(cut -d' ' -f2 "$work/counts.txt")" -ge 2
python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<HH', 41, 0) + bytes(256))" |
    "$client" call 12 - 2>/dev/null | python3 -c "
import struct, sys
b = sys.stdin.buffer.read(); n = struct.unpack_from('<I', b)[0]
print(' '.join(map(str, struct.unpack_from('<%dI' % n, b, 4))), end='')" >"$work/message.txt"
check "the same handles as the message protocol's function 12" cmp -s "$work/polled.txt" "$work/message.txt"

# Twenty lines and a description: 14 in the request, 6 in one batch of input, the description in
# another; read back as 15 lines, 5 lines and the description.
description="pipes of the first unit
and the lines beside them"
record "put('3I', 16, 0, 20, len('''$description''') + 1); put('H', 32, 42); text(36, 'twenty')
for i in range(14): text(292 + 256 * i, ' FIND Level %d' % (i + 1))
part()
for i in range(6): text(36 + 256 * i, ' FIND Level %d' % (i + 15))
part(); text(36, '''$description''')"
check "function 10 takes 20 lines and a description in batches" is "$(polled 10)" "status 0"
check "asking for input twice" is "$(grep -c '^input$' "$work/out.err")" 2
record "put('i', 16, 0); put('H', 32, 42)"
check "function 29 answers" is "$(polled 29)" "status 0"
check "with 15 lines, then 5, then the description" is \
    "$(out 'print(len(chunks), *get("2I", 0, 20)); print(line(0, 36), "|", line(0, 36 + 256 * 14)); print(line(1, 36), "|", line(1, 36 + 256 * 4)); print(chunks[2][20:].split(b"\0")[0].decode())')" \
    "3 20 $((${#description} + 1))
 FIND Level 1 |  FIND Level 15
 FIND Level 16 |  FIND Level 20
$description"

# Hiding a set through function 30 takes its elements off the screen, once function 32 has made
# the hide selection hide.
settle
shot 02-before-hide
record "put('3I', 16, 1, 0, 0)"
check "function 32 makes the hide selection hide" is "$(polled 32)" "status 0"
record "put('H', 628, 41); put('i', 16, 1)"
check "function 30 hides the set" is "$(polled 30)" "status 0"
record "put('I', 16, 7)"
polled 25 >/dev/null
settle
shot 03-hidden
check "the hidden set leaves the main view" test "$(changed_pixels 02-before-hide 03-hidden)" -gt 5000
record "put('H', 628, 41)"
polled 30 >/dev/null
record "put('I', 16, 7)"
polled 25 >/dev/null

# A client that stops reading (its output pipe full) and is then killed frees the viewer at once: a
# request after it is answered long before the 20 s the viewer would wait for a client that lives.
record "put('HBB', 20, 41, 0, 1)"
( "$client" --polled call 12 "$work/block.bin" 2>/dev/null | sleep 300 ) &
stuck=$!
stuck_child() { pgrep -P "$stuck" -x "$1" >/dev/null; }
# stuck_writing: the client blocks writing into its full pipe.
stuck_writing() { grep -q pipe_write "/proc/$(pgrep -P "$stuck" -x pn-api)/wchan" 2>/dev/null; }
wait_until "the stuck client" "$wait_limit" stuck_child pn-api
wait_until "the stuck client to fill its pipe" 20 stuck_writing
stuck_client=$(pgrep -P "$stuck" -x pn-api)
check "the stuck client runs" test -n "$stuck_client"
kill -9 $stuck_client 2>/dev/null
record ""
check "the viewer answers at once after the client is killed" is "$(timeout 8 "$client" --polled call 0 "$work/block.bin" 2>&1 >/dev/null | tail -1)" "status 0"
# The reader first: once the subshell is gone it is no longer its child, and it would hold the
# test's output open for the rest of its 300 s.
pkill -P "$stuck" 2>/dev/null
kill "$stuck" 2>/dev/null
wait "$stuck" 2>/dev/null

# claim_state: the viewer's state word in the claim area after the record (0 no request in hand, 2
# one waits for the user).
claim_state() { shared_field I 4108; }
claim_state_is() { [ "$(claim_state)" = "$1" ]; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# Two clients at once, each in a loop of its own (the version, function 7's units): every answer is
# the client's own; a call that did not get its turn is answered 50 without being sent.
"$client" --polled call 7 >"$work/units.bin" 2>/dev/null
head -c 8 "$work/units.bin" >"$work/units8.bin"
version_loop() {
    for _ in $(seq "$1"); do
        text=$("$client" --polled version 2>/dev/null)
        case $? in
        0) [ "$text" = "3.6.beta.2" ] && echo own || echo wrong ;;
        3) echo busy ;;
        *) echo failed ;;
        esac
    done
}
units_loop() {
    for _ in $(seq "$1"); do
        "$client" --polled call 7 >"$work/u.bin" 2>/dev/null
        case $? in
        0) head -c 8 "$work/u.bin" | cmp -s - "$work/units8.bin" && echo own || echo wrong ;;
        3) echo busy ;;
        *) echo failed ;;
        esac
    done
}
version_loop 1000 >"$work/loop-version.txt" &
loop_a=$!
units_loop 1000 >"$work/loop-units.txt"
wait $loop_a
echo "two loops: version $(sort "$work/loop-version.txt" | uniq -c | tr -s ' \n' ' '), units $(sort "$work/loop-units.txt" | uniq -c | tr -s ' \n' ' ')"
check "two loops at once: no answer is the other's" is "$(cat "$work"/loop-*.txt | grep -c -v -x own)" 0

# claimer PYTHON: a client of its own that follows the claim as docs describe it; the statements use
# claim(), request(FUNCTION, DATA), status() (waits for the next one), batch(DATA), release().
claimer() {
    python3 - "$PN_API_DIR" <<PY
import ctypes, fcntl, mmap, os, struct, sys, time
folder = sys.argv[1]
rec = os.open(os.path.join(folder, 'Panoscope_API_shmem'), os.O_RDWR)
def word(path, v=None):
    fd = os.open(os.path.join(folder, path), os.O_RDWR)
    try:
        if v is None: return struct.unpack('<I', os.pread(fd, 4, 0))[0]
        os.pwrite(fd, struct.pack('<I', v), 0)
        if v:
            m = mmap.mmap(fd, 4); a = ctypes.addressof(ctypes.c_char.from_buffer(m))
            ctypes.CDLL(None).syscall(202, ctypes.c_void_p(a), 1, 0x7FFFFFFF, None, None, 0)
            del a; m.close()
    finally: os.close(fd)
def area(at, v=None):
    if v is None: return struct.unpack('<I', os.pread(rec, 4, 4096 + at))[0]
    os.pwrite(rec, struct.pack('<I', v), 4096 + at)
def claim():
    fcntl.lockf(rec, fcntl.LOCK_EX, 1, 4096)
    global token
    token = (area(4) + 1) & 0xFFFFFFFF or 1
    area(0, os.getpid()); area(4, token)
    while area(12) != 0 or os.pread(rec, 1, 8) != b'\0': time.sleep(0.005)
def request(function, data):
    os.pwrite(rec, struct.pack('<I', os.getpid()), 0)
    os.pwrite(rec, struct.pack('<HH', function, 3), 10)
    os.pwrite(rec, bytes(data).ljust(4080, b'\0'), 16)
    word('Panoscope_API_func_lock', 0)
    os.pwrite(rec, b'\x01', 8)
    server = struct.unpack('<I', os.pread(rec, 4, 4))[0]
    word('Panoscope_API_wake_%d' % server, 1)
def status():
    while word('Panoscope_API_func_lock') == 0: time.sleep(0.005)
    s = struct.unpack('<H', os.pread(rec, 2, 14))[0]
    word('Panoscope_API_func_lock', 0)
    return s
def batch(data):
    os.pwrite(rec, bytes(data).ljust(4080, b'\0'), 16)
    word('Panoscope_API_cont_lock', 1)
def own():
    return area(8) == token and os.pread(rec, 1, 8) == b'\0'
def release():
    area(0, 0); fcntl.lockf(rec, fcntl.LOCK_UN, 1, 4096)
$1
PY
}

# A client defines display set 24 with 44 lines through function 10, answering each batch of input
# 3 s after it was asked for, while another client asks for the version every 0.5 s: the set is
# defined, and every probe is answered for itself or told the viewer is busy within its wait.
claimer "
data = bytearray(4080)
struct.pack_into('<2I', data, 0, 1, 44); struct.pack_into('<H', data, 16, 24); data[20:24] = b'slow'
def line(b, at, n): t = b' FIND Level %d' % n; b[at:at + len(t)] = t
for i in range(14): line(data, 276 + 256 * i, i + 1)
claim(); request(10, data)
asked, n = [], 14
while True:
    s = status()
    if s != 0xFFFF: break
    asked.append(1); time.sleep(3)
    b = bytearray(4080)
    for i in range(15): line(b, 20 + 256 * i, n + i + 1)
    n += 15; batch(b)
print(s, len(asked), own()); release()" >"$work/slow.txt" &
slow=$!
: >"$work/probes.txt"
while kill -0 $slow 2>/dev/null; do
    started=$(date +%s%N)
    text=$("$client" --polled version 2>"$work/probe.err")
    echo "$? $(ms_since "$started") $text" >>"$work/probes.txt"
    sleep 0.5
done
wait $slow
echo "slow client: $(cat "$work/slow.txt"); probes (exit, ms): $(cut -d' ' -f1,2 "$work/probes.txt" | tr '\n' ',')"
check "the slow client's definition is its own and done" is "$(cat "$work/slow.txt")" "0 2 True"
record "put('H', 20, 24)"
check "set 24 exists" is "$(polled 34; out 'print(chunks[0][7:].split(b"\0")[0].decode())')" "status 0
slow"
check "every probe was answered busy or for itself" is \
    "$(awk '!(($1 == 3 && $3 == "") || ($1 == 0 && $3 == "3.6.beta.2"))' "$work/probes.txt")" ""
check "and none waited 3 s" is "$(awk '$2 >= 3000' "$work/probes.txt")" ""
check "the probes during the exchange were answered busy" test "$(grep -c '^3 ' "$work/probes.txt")" -ge 2

# A polled point request whose client is killed: its wait ends within 2 s and its prompt leaves the
# key-in line; while it waited, another client was answered busy at once.
settle
shot 04-before-point
record "text(36, 'polled point?')"
"$client" --polled call 6 "$work/block.bin" >/dev/null 2>&1 &
pointer=$!
wait_until "the point request to wait for the user" 30 claim_state_is 2
settle
shot 05-point-waits
started=$(date +%s%N)
"$client" --polled version >/dev/null 2>"$work/probe.err"
probe_rc=$? probe_ms=$(ms_since "$started")
check "a client asking meanwhile is answered busy" is "$probe_rc $(tail -1 "$work/probe.err")" "3 status 50"
check "at once" test "$probe_ms" -lt 1000
kill -9 $pointer
killed=$(date +%s%N)
wait_until "the point request's wait to end" 10 claim_state_is 0
ended_ms=$(ms_since "$killed")
echo "point request: probe answered in $probe_ms ms; the wait ended $ended_ms ms after its client was killed"
check "the wait ends within 2 s of its client's end" test "$ended_ms" -lt 2000
settle
shot 06-point-ended
strip=1280x44+0+980
check "its prompt was shown" bash -c "[ \"\$(convert '$shots/04-before-point.png' -crop $strip +repage rgb:- | md5sum)\" != \"\$(convert '$shots/05-point-waits.png' -crop $strip +repage rgb:- | md5sum)\" ]"
check "and leaves the key-in line" bash -c "[ \"\$(convert '$shots/05-point-waits.png' -crop $strip +repage rgb:- | md5sum)\" != \"\$(convert '$shots/06-point-ended.png' -crop $strip +repage rgb:- | md5sum)\" ]"
check "the next request is answered" is "$("$client" --polled version 2>/dev/null)" "3.6.beta.2"

# A polled high-resolution snapshot: a client asking meanwhile is answered busy at once, and the
# snapshot's client reads its own status.
"$client" --polled snapshot "$work/big.rgb" 12000 12000 >/dev/null 2>"$work/big.err" &
snapping=$!
# The probe goes once the viewer says in the claim area that it makes the snapshot: a loaded
# machine may take a while to get the request to it.
making_output() { [ "$(shared_field I 4108)" = 3 ]; }
check "the viewer makes the snapshot" wait_until "the snapshot under way" 60 making_output
started=$(date +%s%N)
"$client" --polled version >/dev/null 2>"$work/probe.err"
probe_rc=$? probe_ms=$(ms_since "$started")
wait $snapping
snap_rc=$?
echo "snapshot: probe answered $(tail -1 "$work/probe.err") in $probe_ms ms; the snapshot's client: $(tail -1 "$work/big.err")"
check "a client asking during the snapshot is answered busy" is "$probe_rc $(tail -1 "$work/probe.err")" "3 status 50"
check "at once" test "$probe_ms" -lt 1000
check "the snapshot's client reads its own status" is "$snap_rc $(tail -1 "$work/big.err")" "0 status 0"
check "and the file is written" test -s "$work/big.rgb"
rm -f "$work/big.rgb"

check "function 37 answers 0" is "$(polled 37)" "status 0"
wait_until "the viewer to end" "$wait_limit" program_gone
check "the viewer ends" bash -c "! kill -0 $program_pid 2>/dev/null"
program_pid=""
check "and the record says alive 0 and status 1" is "$(shared_field B 9) $(shared_field H 14)" "0 1"
check "a client finds no viewer" bash -c "! '$client' --polled version 2>/dev/null"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
