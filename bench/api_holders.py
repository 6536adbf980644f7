#!/usr/bin/env python3
"""How long a client of a running viewer waits while other clients hold back.

    api_holders.py SOCKET MODE [--probes N] [--cap S]

MODE is one of
  silent   three clients each ask for the next tag number (a reply block) and never read it;
  trickle  64 connections each send one byte of a request header every 3.5 s, reconnecting when
           dropped;
  promise  16 connections each announce a 4 MiB request block and send nothing, reconnecting when
           dropped;
  none     nobody holds back;
  trips    nobody holds back, and one connection sends N requests for the next tag number one
           after another: the median round trip is printed;
  mute     a client of the polled protocol asks to define a display set with an 8,000-byte
           description, names process 1 as itself, never supplies the batch the viewer asks for,
           and asks again as soon as the viewer gives up;
  locked   another program holds the registry file's lock for as long as the run lasts.

Once the holders are in place, N probes (default 5), half a second apart, each connect, ask for the
next tag number (a 12-byte block) and answer its reply; each probe's wait, from connecting to the
status, is printed, or "none" when it got no status within the cap (default 30 s). The last line
gives the median, counting unanswered probes as the cap.
"""
import argparse
import ctypes
import fcntl
import mmap
import os
import socket
import statistics
import struct
import threading
import time

REQUEST, ANSWER, STATUS, REPLY = 2, 4, 5, 3
NEXT_TAG_NUMBER = 56


def connect(path, timeout):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(timeout)
    s.connect(path)
    return s


def read_exact(s, n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise ConnectionError('closed')
        data += chunk
    return data


def read_frame(s):
    kind, value, length = struct.unpack('<3I', read_exact(s, 12))
    return kind, value, read_exact(s, length)


def probe(path, cap):
    """Seconds from connecting to the status of one request, or None."""
    started = time.monotonic()
    deadline = started + cap
    while time.monotonic() < deadline:
        try:
            s = connect(path, max(0.1, deadline - time.monotonic()))
            kind, _, _ = read_frame(s)
            if kind != 1:  # not a hello: the viewer has no room; try again
                s.close()
                time.sleep(0.05)
                continue
            s.sendall(struct.pack('<3I', REQUEST, NEXT_TAG_NUMBER, 12) + bytes(12))
            while True:
                kind, value, _ = read_frame(s)
                if kind == STATUS:
                    s.close()
                    return time.monotonic() - started
                if kind == REPLY:
                    s.sendall(struct.pack('<3I', ANSWER, 0, 0))
        except (OSError, ConnectionError, socket.timeout):
            time.sleep(0.05)
    return None


def round_trips(path, n):
    s = connect(path, 10)
    read_frame(s)
    request = struct.pack('<3I', REQUEST, NEXT_TAG_NUMBER, 12) + bytes(12)
    answer = struct.pack('<3I', ANSWER, 0, 0)
    times = []
    for _ in range(n):
        started = time.monotonic()
        s.sendall(request)
        while True:
            kind, _, _ = read_frame(s)
            if kind == STATUS:
                break
            if kind == REPLY:
                s.sendall(answer)
        times.append(time.monotonic() - started)
    print(f'trips: median {statistics.median(times) * 1e6:.0f} us over {n} round trips', flush=True)


def silent(path, stop):
    held = []
    for _ in range(3):
        s = connect(path, 5)
        read_frame(s)
        s.sendall(struct.pack('<3I', REQUEST, NEXT_TAG_NUMBER, 12) + bytes(12))
        held.append(s)  # the reply is never read, never answered
    stop.wait()


def holder(path, stop, first_bytes, then):
    """Keeps one connection that sends first_bytes and then calls then(s), reconnecting when it
    is dropped."""
    while not stop.is_set():
        try:
            s = connect(path, 5)
            s.sendall(first_bytes)
            then(s)
        except (OSError, ConnectionError, socket.timeout):
            pass
        stop.wait(0.05)


def dropped_within(s, seconds):
    """Whether the viewer closed the connection within the time (what it sends is read away)."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        s.settimeout(left)
        try:
            if not s.recv(65536):
                return True
        except socket.timeout:
            return False
        except OSError:
            return True


def trickle(path, stop):
    header = struct.pack('<3I', REQUEST, NEXT_TAG_NUMBER, 12)

    def send_slowly(s):
        # One byte every 3.5 s: never silent for 5 s, the header finished only after 42 s.
        for b in header:
            if stop.is_set() or dropped_within(s, 3.5):
                return
            s.send(bytes([b]))
        dropped_within(s, 3600)

    for _ in range(64):
        threading.Thread(target=holder, args=(path, stop, b'', send_slowly), daemon=True).start()


def promise(path, stop):
    header = struct.pack('<3I', REQUEST, NEXT_TAG_NUMBER, 4 << 20)

    def wait_dropped(s):
        dropped_within(s, 3600)

    for _ in range(16):
        threading.Thread(target=holder, args=(path, stop, header, wait_dropped), daemon=True).start()


POLLED_RECORD, POLLED_FUNC, DEFINE_SET = 'Panoscope_API_shmem', 'Panoscope_API_func_lock', 10
SYS_FUTEX, FUTEX_WAKE = 202, 1


def set_event(path):
    """Sets a shared event file's word and wakes its waiters."""
    fd = os.open(path, os.O_RDWR)
    try:
        os.pwrite(fd, struct.pack('<I', 1), 0)
        word = mmap.mmap(fd, 4)
        address = ctypes.addressof(ctypes.c_char.from_buffer(word))
        ctypes.CDLL(None, use_errno=True).syscall(SYS_FUTEX, ctypes.c_void_p(address), FUTEX_WAKE, 0x7FFFFFFF,
                                                  None, None, 0)
        del address
        word.close()
    finally:
        os.close(fd)


def mute(path, stop):
    folder = os.path.dirname(path)
    record = os.path.join(folder, POLLED_RECORD)
    while not stop.is_set():
        fd = os.open(record, os.O_RDWR)
        head = os.pread(fd, 16, 0)
        server = struct.unpack_from('<I', head, 4)[0]
        data = bytearray(4080)
        struct.pack_into('<3I', data, 0, 0, 0, 8000)  # flags, no lines, an 8,000-byte description
        struct.pack_into('<H', data, 16, 40)
        data[20:24] = b'mute'
        os.pwrite(fd, struct.pack('<I', 1), 0)  # "process 1 asks"
        os.pwrite(fd, struct.pack('<HH', DEFINE_SET, 3), 10)
        os.pwrite(fd, bytes(data), 16)
        os.pwrite(fd, b'\x01', 8)
        set_event(os.path.join(folder, f'Panoscope_API_wake_{server}'))
        # Ask again once the viewer has given up (its status is final again).
        while not stop.wait(0.2):
            status = struct.unpack('<H', os.pread(fd, 2, 14))[0]
            if os.pread(fd, 1, 8) == b'\x00' and status not in (0xFFFF, 0xFFFE):
                break
        os.close(fd)


def locked(path, stop):
    fd = os.open(os.path.join(os.path.dirname(path), 'Panoscope_API_shmem_PN'), os.O_RDWR)
    fcntl.flock(fd, fcntl.LOCK_EX)
    stop.wait()
    os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('socket')
    parser.add_argument('mode', choices=['silent', 'trickle', 'promise', 'none', 'trips', 'mute', 'locked'])
    parser.add_argument('--probes', type=int, default=5)
    parser.add_argument('--cap', type=float, default=30.0)
    args = parser.parse_args()
    if args.mode == 'trips':
        round_trips(args.socket, args.probes)
        return
    stop = threading.Event()
    if args.mode != 'none':
        start = {'silent': silent, 'trickle': trickle, 'promise': promise, 'mute': mute,
                 'locked': locked}[args.mode]
        threading.Thread(target=start, args=(args.socket, stop), daemon=True).start()
        time.sleep(1.0)  # the holders are connected and have sent what they send
    waits = []
    for i in range(args.probes):
        w = probe(args.socket, args.cap)
        print(f'probe {i + 1}: ' + ('none' if w is None else f'{w * 1000:.1f} ms'), flush=True)
        waits.append(args.cap if w is None else w)
        time.sleep(0.5)  # holders take back what a probe left
    print(f'{args.mode}: median {statistics.median(waits) * 1000:.1f} ms over {len(waits)} probes, '
          f'{sum(1 for w in waits if w < args.cap)} answered', flush=True)
    stop.set()


if __name__ == '__main__':
    main()
