#!/bin/bash
# Clients that try to hold a viewer on the sample plant up, under Xvfb, and what the others get
# meanwhile: three clients that ask for a reply block (the next tag number) and never take it; 64
# connections that each send a byte of a request header every 3.5 s and connect again when
# dropped; 16 that each announce a 4 MiB block and send nothing. While each holds back, another
# client's request is answered within 2 s, and the view redraws. 64 idle connections leave room for
# pn-api. A viewer whose every place for a client holds one that owes an answer tells a newcomer so:
# pn-api waits for room and says why it gave up. A polled client that never supplies its batch,
# and another program holding the registry's lock, hold up no other client. The registry cut to
# nothing or removed, and the polled protocol's record replaced or removed, are set up again by the
# viewer within a few seconds, and both protocols answer; so are links put in their places.
# Screenshots go to the fourth argument.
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

pids=()
holders=()
stop_all() {
    for p in "${holders[@]}" "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    cleanup
}
trap stop_all EXIT

start_viewer() {  # start_viewer DIR [DESCRIPTORS]: a viewer on a fresh copy of the sample plant
    "$sample" "$1" >/dev/null || return 1
    (cd "$1" && { [ -z "${2:-}" ] || ulimit -n "$2"; } && exec "$viewer" -m n "$1/plant.dgn") \
        >"$1.out" 2>"$1.err" &
    pids+=($!)
    last_pid=$!
}
listed() { [ "$("$client" list 2>/dev/null | wc -l)" = "$1" ]; }

# hold MODE RECORD [COUNT]: holders of that kind against the viewer of the record, in the
# background until stopped (their process in holder_pid).
hold() {
    python3 - "$PN_API_DIR/Panoscope_API_$2.sock" "$1" "${3:-0}" <<'PY' &
import socket, struct, sys, threading, time
path, mode, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def connect():
    end = time.monotonic() + 10
    while True:  # a full backlog refuses for a moment
        s = socket.socket(socket.AF_UNIX); s.settimeout(5)
        try:
            s.connect(path); return s
        except BlockingIOError:
            s.close()
            if time.monotonic() > end: raise
            time.sleep(0.05)
def dropped_within(s, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        s.settimeout(max(0.01, end - time.monotonic()))
        try:
            if not s.recv(65536): return True
        except socket.timeout: return False
        except OSError: return True
    return False
def keep(first, then):
    while True:
        try:
            s = connect(); s.sendall(first); then(s)
        except OSError:
            pass
        time.sleep(0.05)
def trickle(s):
    for b in struct.pack('<3I', 2, 56, 12):
        if dropped_within(s, 3.5): return
        s.send(bytes([b]))
    dropped_within(s, 3600)
held = []
if mode == 'silent':    # ask for the next tag number, never read the reply nor answer it
    for _ in range(count):
        s = connect(); s.sendall(struct.pack('<3I', 2, 56, 12) + bytes(12)); held.append(s)
elif mode == 'idle':    # connect, read nothing, send nothing
    held = [connect() for _ in range(count)]
elif mode == 'trickle':
    for _ in range(64):
        threading.Thread(target=keep, args=(b'', trickle), daemon=True).start()
elif mode == 'promise':
    for _ in range(16):
        threading.Thread(target=keep, args=(struct.pack('<3I', 2, 56, 4 << 20),
                                            lambda s: dropped_within(s, 3600)), daemon=True).start()
elif mode == 'mute':    # a polled client that never supplies the batch it is asked for
    import ctypes, mmap, os
    folder = os.path.dirname(path)
    def set_event(name):
        fd = os.open(os.path.join(folder, name), os.O_RDWR)
        os.pwrite(fd, struct.pack('<I', 1), 0)
        m = mmap.mmap(fd, 4)
        ctypes.CDLL(None).syscall(202, ctypes.c_void_p(ctypes.addressof(ctypes.c_char.from_buffer(m))),
                                  1, 0x7FFFFFFF, None, None, 0)
        os.close(fd)
    def ask():
        while True:
            fd = os.open(os.path.join(folder, 'Panoscope_API_shmem'), os.O_RDWR)
            server = struct.unpack('<I', os.pread(fd, 4, 4))[0]
            data = bytearray(4080)  # from +16: a set with an 8,000-byte description
            struct.pack_into('<3I', data, 0, 0, 0, 8000)
            struct.pack_into('<H4s', data, 16, 40, b'mute')
            os.pwrite(fd, struct.pack('<I', 1), 0)  # that process 1 asks for
            os.pwrite(fd, struct.pack('<HH', 10, 3), 10)
            os.pwrite(fd, bytes(data), 16)
            os.pwrite(fd, b'\x01', 8)
            set_event('Panoscope_API_wake_%d' % server)
            time.sleep(0.5)
            while os.pread(fd, 1, 8) != b'\x00' or struct.unpack('<H', os.pread(fd, 2, 14))[0] in (0xFFFF, 0xFFFE):
                time.sleep(0.2)
            os.close(fd)  # the viewer gave up: ask again
    threading.Thread(target=ask, daemon=True).start()
elif mode == 'locked':  # another program holds the registry's lock
    import fcntl, os
    lock = os.open(os.path.join(os.path.dirname(path), 'Panoscope_API_shmem_PN'), os.O_RDWR)
    fcntl.flock(lock, fcntl.LOCK_EX)
print('holding', flush=True)
time.sleep(3600)
PY
    holder_pid=$!
    holders+=($holder_pid)
    sleep 1  # the holders have connected and sent what they send
}
unhold() { kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; }

# answered_within MS ARGS...: pn-api with those arguments gets its answer in time; the time it took
# is printed.
answered_within() {
    local limit=$1 started took rc
    shift
    started=$(date +%s%N)
    timeout "$(awk -v m="$limit" 'BEGIN { print m / 1000 }')" "$client" "$@" >"$work/answer.out" 2>"$work/answer.err"
    rc=$?
    took=$((($(date +%s%N) - started) / 1000000))
    echo "pn-api $*: exit $rc after $took ms"
    [ "$rc" = 0 ]
}
next_tag() { python3 -c "import sys; sys.stdout.buffer.write(bytes(12))" >"$work/twelve.bin"; echo "$work/twelve.bin"; }

start_viewer "$work/one"
check "the viewer appears in the registry" wait_until "the viewer listed" 90 listed 1
check "and is idle" "$client" wait-idle 60000
shot 01-started
main_region=860x700+40+120

# Three clients that never take their reply blocks.
python3 - "$client" "$work/quarter.bin" "$work/whole.bin" <<'PY'
import struct, subprocess, sys
r = subprocess.run([sys.argv[1], 'call', '8'], capture_output=True, timeout=60).stdout
lo, hi = struct.unpack('<3i', r[:12]), struct.unpack('<3i', r[12:24])
mid = [(a + b) // 2 for a, b in zip(lo, hi)]
open(sys.argv[2], 'wb').write(struct.pack('<ii3i3i', 0, 0, *lo, *mid[:2], hi[2]))
open(sys.argv[3], 'wb').write(struct.pack('<ii3i3i', 0, 0, *lo, *hi))
PY
hold silent 1 3
before=$(region_sum $main_region)
check "while three clients leave their replies untaken, another gets the next tag number within 2 s" \
    answered_within 2000 call 56 "$(next_tag)"
check "and a fit within 2 s" answered_within 2000 call 14 "$work/quarter.bin"
check "and the view redraws meanwhile" wait_until "the main view to redraw" 10 region_differs $main_region "$before"
shot 02-redrawn-while-held
unhold

# Connections that trickle the bytes of a header and connect again when dropped.
hold trickle 1
for i in 1 2 3; do
    check "while 64 connections trickle headers, probe $i is answered within 2 s" answered_within 2000 version
    sleep 1
done
unhold

# Connections that announce 4 MiB blocks and send nothing.
hold promise 1
for i in 1 2 3; do
    check "while 16 connections promise 4 MiB each, a 12-byte request ($i) is answered within 2 s" \
        answered_within 2000 call 56 "$(next_tag)"
    sleep 1
done
unhold

hold idle 1 64
check "with 64 idle connections pn-api is answered" answered_within 5000 version
unhold

# A polled client that never supplies the batch of input it is asked for, and asks again whenever
# the viewer gives up, naming process 1 as itself.
hold mute 1
sleep 1
before=$(region_sum $main_region)
for i in 1 2 3; do
    check "while a polled client sits on its batch, a fit ($i) is answered within 2 s" \
        answered_within 2000 call 14 "$work/whole.bin"
    sleep 1
done
check "and the view redraws meanwhile" wait_until "the main view to redraw" 10 region_differs $main_region "$before"
shot 03-redrawn-while-polled-client-sits
unhold

# Another program holding the registry's lock: neither the viewer's checks nor pn-api's look-up wait.
hold locked 1
for i in 1 2 3; do
    check "while another program holds the registry's lock, pn-api ($i) is answered within 2 s" \
        answered_within 2000 version
    sleep 1
done
unhold

# The registry cut to nothing or removed while the viewer runs: it enters itself again.
registry=$PN_API_DIR/Panoscope_API_shmem_PN
: >"$registry"
check "the viewer enters itself again within a few seconds" wait_until "the viewer listed again" 6 listed 1
check "and answers" answered_within 5000 version
rm -f "$registry"
check "the registry removed is made again with the viewer in it" wait_until "the viewer listed again" 6 listed 1

# The polled record replaced by another file, or removed: set up again, and served.
record=$PN_API_DIR/Panoscope_API_shmem
polled_answers() { timeout 10 "$client" --polled version >/dev/null 2>&1; }
# The mute client's last request keeps the record until the viewer gives it up, 20 s after it asked
# for its batch; meanwhile a polled client is answered busy.
check "the polled protocol answers" wait_until "the polled protocol to answer" 25 polled_answers
rm -f "$record"
(umask 077 && head -c 4096 /dev/zero >"$record.new" && mv "$record.new" "$record")
check "with its record replaced by another file it answers again within a few seconds" \
    wait_until "the polled protocol to answer" 6 polled_answers
rm -f "$record"
check "with its record removed it answers again within a few seconds" \
    wait_until "the polled protocol to answer" 6 polled_answers

# Links where the registry and the polled record belong: the viewer puts its own files back
# without writing through the links, and both protocols answer.
echo keep >"$work/target"
rm -f "$registry" "$record"
ln -s "$work/target" "$registry"
ln -s "$work/target" "$record"
check "with links in their places the viewer enters itself again within a few seconds" \
    wait_until "the viewer listed again" 6 listed 1
check "and the polled protocol answers" wait_until "the polled protocol to answer" 6 polled_answers
check "with its files its own again" test -f "$registry" -a ! -L "$registry" -a -f "$record" -a ! -L "$record"
check "and nothing written through the links" is "$(cat "$work/target")" keep

# A viewer that may open 300 descriptors takes 44 clients at once (300 less the 256 it keeps).
start_viewer "$work/two" 300
check "a viewer with few descriptors appears" wait_until "the second viewer listed" 90 listed 2
check "and is idle" "$client" -r 2 wait-idle 60000
hold silent 2 44
started=$SECONDS
"$client" -r 2 version >"$work/full.out" 2>"$work/full.err"
rc=$?
cat "$work/full.err"
check "a client that finds every place taken gives up with the reason" \
    is "$rc:$(grep -c 'no room for another client' "$work/full.err")" 1:1
check "after waiting for room ($((SECONDS - started)) s)" test $((SECONDS - started)) -ge 8
# The holders owe their answers for 20 s: a client that starts waiting a few seconds later gets in.
sleep 4
check "once the clients that owed their answers are dropped, pn-api waiting for room gets in" \
    answered_within 30000 -r 2 version
unhold
kill -0 "$last_pid" 2>/dev/null || { echo "the viewer with few descriptors ended:"; tail -20 "$work/two.err"; }
check "the viewer with few descriptors still runs" kill -0 "$last_pid"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
