#!/usr/bin/env python3
"""Random, cut and oversized requests of the polled protocol against a running viewer.

A development tool, not a test: it looks for crashes, sanitizer reports and hangs of a viewer that
is already running (best the asan build), through pn-api --polled.

    tools/pn-api/polled_soak.py --client build-asan/bin/pn-api --minutes 10 --work /tmp/soak \
        [--display :131] [--seed 7]

Every function number 0 to 47 is sent (37, which ends the viewer, only as a check of its block's
size: never). Each request's record is random bytes, a well-formed record cut short (the rest
zero), or a well-formed record whose counts and sizes are huge; further 4080-byte parts answer
the viewer's requests for input. Function 19 gets paths under the work folder only. The functions
that wait for the user (4, 5, 6) are answered with the reset button on the display. Every 25
requests, and at the end, function 0 must answer status 0 within 30 s. Prints a summary; exits 1
when the viewer stopped answering.
"""

import argparse
import collections
import os
import random
import struct
import subprocess
import sys
import time

DATA = 4080
INTERACTIVE = {4, 5, 6}
NEVER = {37}


def put(d, fmt, at, *v):
    struct.pack_into('<' + fmt, d, at - 16, *v)


def text(d, at, t):
    d[at - 16:at - 16 + len(t)] = t


def well_formed(n, work, rng):
    """A record that a careful client would send for function n."""
    d = bytearray(DATA)
    parts = []
    if n in (1, 24, 39):
        put(d, 'i', 16, rng.randrange(4))
        if n == 24:
            put(d, '4i', 20, rng.randrange(-50, 900), rng.randrange(-50, 900), rng.randrange(1, 1200), rng.randrange(1, 1200))
    elif n == 2:
        put(d, 'i', 16, rng.randrange(3))
        put(d, '3i', 24, 600000, 452000, 87500)
        put(d, '3i', 48, 640000, -2500000, 700000)
        put(d, '5d', 80, rng.uniform(1, 170), 30.0, 40.0, rng.uniform(-10, 160), rng.uniform(-1, 12))
        put(d, 'd', 40, rng.uniform(-5, 2000))
    elif n in (9, 11, 12, 28, 29, 30):
        put(d, 'H', {9: 44, 11: 628, 12: 20, 28: 20, 29: 32, 30: 628}[n], rng.randrange(1, 60))
    elif n == 10:
        count = rng.randrange(0, 40)
        put(d, '3I', 16, rng.randrange(4), count, 12)
        put(d, 'H', 32, rng.randrange(1, 60))
        text(d, 36, b'soak')
        for i in range(min(count, 14)):
            text(d, 292 + 256 * i, b' FIND Level %d' % rng.randrange(1, 64))
        for _ in range((max(count - 14, 0) + 14) // 15):
            p = bytearray(DATA)
            for i in range(15):
                text(p, 36 + 256 * i, b' FIND Level %d' % rng.randrange(1, 64))
            parts.append(p)
        p = bytearray(DATA)
        text(p, 36, b'soak set\0')
        parts.append(p)
    elif n in (13, 15, 21):
        put(d, 'I', 16, 8 * rng.randrange(0, 4000))
        put(d, 'I', 20, rng.randrange(8))
    elif n == 16:
        put(d, '3I', 16, rng.randrange(8), rng.randrange(80), 6)
        d[28 - 16] = 1
        d[29 - 16] = 1
        text(d, 30, b'soak')
        text(d, 286, b'text\n\0')
    elif n in (17, 20):
        put(d, 'i', 16, rng.randrange(0, 30))
    elif n == 19:
        put(d, 'I', 16, rng.choice([1, 0x11, 3]))
        text(d, 20, (work + '/snap%d.bmp\0' % rng.randrange(5)).encode())
        put(d, 'i', 276, rng.randrange(2))
        # Small high-resolution sizes: a large one renders for minutes in a sanitizer build, and
        # requests wait while a snapshot runs.
        put(d, '3i', 284, rng.randrange(-5, 400), rng.randrange(-5, 400), rng.randrange(-2, 3))
    elif n == 23:
        text(d, 28, rng.choice([b'*', b'P*', b'?', b'valve']))
    elif n == 33:
        count = rng.randrange(0, 20)
        put(d, '2I', 16, rng.randrange(2), count)
        for i in range(min(count, 15)):
            text(d, 36 + 256 * i, b' FIND Level %d' % rng.randrange(1, 64))
        if count > 15:
            p = bytearray(DATA)
            text(p, 36, b' FIND Color 3')
            parts.append(p)
    elif n in (40, 41):
        put(d, 'I', 20, rng.randrange(16))
    elif n in (42, 43):
        text(d, 24, rng.choice([b'', b'views', b'nothing']))
    return [d] + parts


def hostile(n, work, rng):
    kind = rng.randrange(3)
    if kind == 0 and n != 19:
        return 'random', [bytearray(rng.randbytes(DATA)) for _ in range(rng.randrange(1, 4))]
    parts = well_formed(n, work, rng)
    if kind == 1:
        # Function 19's path stays whole: the viewer writes where it says.
        cut = rng.randrange(276 - 16 if n == 19 else 0, DATA)
        parts[0][cut:] = bytes(DATA - cut)
        return 'cut', parts[:rng.randrange(1, len(parts) + 1)]
    # Oversized: counts, sizes and lengths of the usual places at their limits and beyond.
    for at in (16, 20, 24, 28, 32):
        if rng.random() < 0.5:
            put(parts[0], 'I', at, rng.choice([0xFFFFFFFF, 0x7FFFFFFF, 16385, 1 << 20, (1 << 20) + 1, 4081]))
    if n == 19:
        text(parts[0], 20, (work + '/big.bmp\0').encode())
        put(parts[0], 'i', 276, 0)  # oversized sizes stay with the plain snapshot
    return 'oversized', parts


def call(client, n, parts, path, timeout, display):
    with open(path, 'wb') as f:
        f.write(b''.join(bytes(p) for p in parts))
    p = subprocess.Popen([client, '--polled', 'call', str(n), path], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    if n in INTERACTIVE and display:
        time.sleep(0.4)
        subprocess.run(['xdotool', 'mousemove', '400', '400', 'click', '3'], env=dict(os.environ, DISPLAY=display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None
    lines = err.decode(errors='replace').strip().splitlines()
    return lines[-1] if lines else ''


def main():
    a = argparse.ArgumentParser()
    a.add_argument('--client', required=True)
    a.add_argument('--minutes', type=float, default=10)
    a.add_argument('--work', required=True)
    a.add_argument('--display', default='')
    a.add_argument('--seed', type=int, default=1)
    o = a.parse_args()
    os.makedirs(o.work, exist_ok=True)
    rng = random.Random(o.seed)
    end = time.time() + o.minutes * 60
    counts = collections.Counter()
    statuses = collections.Counter()
    stuck = []
    sent = 0
    block = os.path.join(o.work, 'record.bin')
    while time.time() < end:
        n = rng.randrange(0, 48)
        if n in NEVER:
            continue
        kind, parts = hostile(n, o.work, rng)
        status = call(o.client, n, parts, block, 90, o.display)
        counts[(n, kind)] += 1
        statuses[status] += 1
        if status is None:
            stuck.append((n, kind))
        sent += 1
        if sent % 25 == 0:
            if call(o.client, 0, [bytearray(DATA)], block, 30, '') != 'status 0':
                print('the viewer stopped answering after %d requests (last: function %d, %s)' % (sent, n, kind))
                return 1
    alive = call(o.client, 0, [bytearray(DATA)], block, 30, '') == 'status 0'
    print('%d requests over %.1f minutes; functions sent: %d; still answering: %s' % (
        sent, o.minutes, len({n for n, _ in counts}), alive))
    print('by kind:', dict(collections.Counter(k for (_, k) in counts.elements())))
    print('statuses:', dict(statuses.most_common(12)))
    if stuck:
        print('requests that took longer than 90 s:', stuck[:20])
    return 0 if alive else 1


if __name__ == '__main__':
    sys.exit(main())
