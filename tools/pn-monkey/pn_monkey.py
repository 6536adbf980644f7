#!/usr/bin/env python3
"""Random clicks, keys and key-ins against the real viewer on a virtual display.

A development tool, not a test: it looks for crashes, sanitizer reports, hangs and frozen windows.

    tools/pn-monkey/pn_monkey.py --program build-asan/bin/panoscope --model build-asan/sample/plant.dgn \
        --display :61 --seed 7 --minutes 3 --out /tmp/monkey

Every action is written to OUT/actions-SEED.jsonl before it is sent, so a failure can be replayed
with --replay FILE (the same program and model; keep the lines of the one start to replay). The
program's standard error goes to OUT/stderr-SEED-N.txt, one file per start; a start that ended on a
finding leaves OUT/finding-SEED-N.txt with the report, the last actions and, for a hang, the stack.
Each start works on a fresh copy of the model's folder, since the program writes its settings and
view files beside the design file. Every --terminate-every actions, and at the end, the program is
sent a terminate request from whatever loop it is in and must end by itself with exit code 255;
then it starts again until the time is up. --sweep instead opens each of a list of nested loops
(pocket menu, forms, dialogs, point input, menus) in a fresh program and ends it from there.

Run one driver per display: a driver that started the display's Xvfb ends it when it is done.
Needs Xvfb, xdotool and gdb (for stacks of hangs). Build the program with `cmake --preset asan` and
run it with ASAN_OPTIONS and UBSAN_OPTIONS as set below so that the first report ends the process.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

# Key-ins that would leave the run or start other programs are typed only in a harmless form.
KEYINS_NOT_TYPED = {"exit", "procs"}

HOSTILE_ARGS = [
    "", " ", "0", "-1", "1", "2.5", "-0", "1e308", "-1e308", "1e-320", "1e999", "nan", "NaN", "-nan",
    "inf", "-inf", "99999999999999999999", "-2147483648", "2147483647", "4294967296", "0x7fffffff",
    "1:2:3", "0:0:0,0:0:0,0:0:0", "1e30:1e30:1e30", "-5:-5:-5", ":::", ",,,", "1,,", "1:2", "a:b:c",
    "%s%s%n%x", "../../../../etc/passwd", "C:\\\\temp\\\\x.dgn", "*", "?", "\"", "'", ";", "\\",
    "zoom in", "fit", "\u00e9\u00ff\u00e0", "\u20ac", "plant", "100 200", "-100000 -100000",
]

PLAIN_KEYS = [
    "Escape", "Return", "Tab", "BackSpace", "Delete", "Home", "End", "Up", "Down", "Left", "Right",
    "Page_Up", "Page_Down", "space", "KP_1", "KP_2", "KP_3", "KP_4", "KP_5", "KP_6", "KP_7", "KP_8",
    "KP_9", "KP_0", "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Decimal", "KP_Enter",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "ctrl+c", "ctrl+v",
    "ctrl+f", "ctrl+p", "ctrl+F3", "ctrl+F4", "ctrl+F5", "ctrl+F9", "shift+Tab", "a", "z", "1", "9",
    "minus", "plus", "period", "comma", "colon",
]

# The exit code of a program ended by interrupt or terminate.
EXIT_STOPPED = 255

MENU_TITLES = 7  # File, Edit, View, Tools, Place, Accessories, Window, Help (Help left out)


def sh(*args, check=False, timeout=30):
    return subprocess.run(list(args), capture_output=True, text=True, check=check, timeout=timeout)


def xdo(*args):
    try:
        sh("xdotool", *[str(a) for a in args], timeout=20)
    except subprocess.TimeoutExpired:
        pass


def read_keyins(repo):
    """The program's own key-in names, from the command table's source."""
    text = open(os.path.join(repo, "src/pn/shell/commands.cpp"), encoding="latin-1").read()
    start = text.index("keyin_name_table")
    end = text.index("};", start)
    names = []
    for part in text[start:end].split('"')[1::2]:
        if part not in KEYINS_NOT_TYPED:
            names.append(part)
    return names


def hostile_text(rng):
    roll = rng.random()
    if roll < 0.1:
        return "9" * rng.randint(200, 1500)
    if roll < 0.15:
        return "".join(rng.choice("abc:,.-+ 019eE") for _ in range(rng.randint(300, 2000)))
    if roll < 0.3:
        return ":".join(str(rng.choice([rng.uniform(-1e6, 1e6), rng.randint(-10**12, 10**12), 0]))
                        for _ in range(3))
    return rng.choice(HOSTILE_ARGS)


class Geometry:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def point(self, rng, region):
        # Regions as fractions of the top-level window: the default layout puts the main view on
        # the left, the plan and elevation views on the right, the strip at the bottom.
        boxes = {
            "main": (0.02, 0.06, 0.70, 0.88),
            "plan": (0.75, 0.05, 0.99, 0.33),
            "elevation": (0.75, 0.36, 0.99, 0.66),
            "right": (0.72, 0.66, 0.99, 0.90),
            "strip": (0.0, 0.90, 1.0, 1.0),
            "anywhere": (0.0, 0.03, 1.0, 1.0),
        }
        x1, y1, x2, y2 = boxes[region]
        return (int(self.x + self.w * rng.uniform(x1, x2)), int(self.y + self.h * rng.uniform(y1, y2)))


def make_action(rng, geo, keyins):
    """One random action as a list of steps; each step is an xdotool command or a pause."""
    kind = rng.choices(
        ["click", "double", "drag", "right", "menu", "key", "keyin", "text", "window", "pause"],
        weights=[22, 6, 10, 8, 6, 18, 16, 8, 8, 2])[0]
    region = rng.choice(["main", "main", "plan", "elevation", "right", "strip", "anywhere"])
    x, y = geo.point(rng, region)
    steps = []
    if kind == "click":
        steps = [["mousemove", x, y], ["click", rng.choice([1, 1, 1, 2, 3])]]
        if rng.random() < 0.2:
            steps = [["mousemove", x, y], ["keydown", "ctrl"], ["click", 1], ["keyup", "ctrl"]]
    elif kind == "double":
        steps = [["mousemove", x, y], ["click", "--repeat", 2, "--delay", 60, rng.choice([1, 2])]]
    elif kind == "drag":
        x2, y2 = geo.point(rng, rng.choice(["main", "plan", "elevation", "anywhere"]))
        button = rng.choice([1, 1, 2, 3])
        steps = [["mousemove", x, y], ["mousedown", button]]
        for i in range(1, 6):
            steps.append(["mousemove", x + (x2 - x) * i // 5, y + (y2 - y) * i // 5])
            steps.append(["sleep", 0.05])
        steps.append(["mouseup", button])
    elif kind == "right":
        steps = [["mousemove", x, y], ["click", 3], ["sleep", 0.8]]
        follow = rng.random()
        if follow < 0.5:
            steps += [["mousemove", x + rng.randint(-40, 200), y + rng.randint(-40, 300)], ["click", 1]]
        elif follow < 0.7:
            steps += [["key", "Escape"]]
    elif kind == "menu":
        mx = int(geo.x + 10 + rng.randint(0, MENU_TITLES - 1) * 60 + 15)
        my = int(geo.y + 10)
        steps = [["mousemove", mx, my], ["click", 1], ["sleep", 0.5]]
        if rng.random() < 0.75:
            steps += [["mousemove", mx + rng.randint(0, 120), my + rng.randint(20, 400)], ["click", 1]]
        else:
            steps += [["key", "Escape"]]
    elif kind == "key":
        steps = [["key", rng.choice(PLAIN_KEYS)] for _ in range(rng.randint(1, 4))]
        if rng.random() < 0.6:
            steps.insert(0, ["focus_main"])
    elif kind == "keyin":
        name = rng.choice(keyins)
        steps = [["focus_main"], ["mousemove", *geo.point(rng, "main")], ["type", "--delay", 5, name],
                 ["key", "Return"], ["sleep", 1.0]]
        for _ in range(rng.randint(0, 2)):
            steps += [["type", "--delay", 2, hostile_text(rng)], ["key", "Return"], ["sleep", 0.5]]
        if rng.random() < 0.5:
            x, y = geo.point(rng, rng.choice(["main", "plan", "elevation"]))
            steps += [["mousemove", x, y], ["click", rng.choice([1, 1, 3])]]
    elif kind == "window":
        # The program's own dialogs and help are top-level windows of their own.
        # There is no window manager: a user closes these only through their own buttons and keys.
        mode = rng.choice(["click", "click", "Escape", "Return", "Tab", "space"])
        steps = [["window", mode, rng.random(), rng.random()]]
    elif kind == "text":
        steps = [["type", "--delay", 2, hostile_text(rng)], ["key", "Return"]]
    else:
        steps = [["sleep", rng.uniform(0.5, 2.0)]]
    return {"kind": kind, "steps": steps}


def visible_windows():
    r = sh("xdotool", "search", "--onlyvisible", "--name", ".")
    out = []
    for wid in r.stdout.split():
        name = sh("xdotool", "getwindowname", wid).stdout.strip()
        out.append((wid, name))
    return out


def window_step(mode, fx, fy):
    others = [(w, n) for w, n in visible_windows() if not n.startswith("Panoscope")]
    if not others:
        return
    wid, _ = others[int(fx * len(others)) % len(others)]
    g = sh("xdotool", "getwindowgeometry", "--shell", wid).stdout
    vals = dict(line.split("=", 1) for line in g.split() if "=" in line)
    if mode == "click":
        x = int(vals.get("X", 0)) + int(int(vals.get("WIDTH", 1)) * fx)
        y = int(vals.get("Y", 0)) + int(int(vals.get("HEIGHT", 1)) * fy)
        xdo("mousemove", x, y)
        xdo("click", 1)
    else:
        xdo("windowfocus", wid)
        xdo("key", mode)


def focus_main():
    for wid, name in visible_windows():
        if name.startswith("Panoscope"):
            xdo("windowfocus", wid)
            return


def run_steps(action):
    for step in action["steps"]:
        if step[0] == "sleep":
            time.sleep(step[1])
        elif step[0] == "window":
            window_step(*step[1:])
        elif step[0] == "focus_main":
            focus_main()
        else:
            xdo(*step)


class Program:
    def __init__(self, args, run_number):
        self.args = args
        self.run_number = run_number
        self.stderr_path = os.path.join(args.out, f"stderr-{args.seed}-{run_number}.txt")
        env = dict(os.environ)
        env.update({
            "DISPLAY": args.display, "QT_QPA_PLATFORM": "xcb", "HOME": args.workdir,
            "XDG_CONFIG_HOME": args.workdir,
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
        })
        self.err = open(self.stderr_path, "w")
        # Each start gets a fresh copy of the model's folder: the program writes its settings and
        # view files beside the design file, and a replay must begin where the run began.
        model_dir = os.path.join(args.workdir, "model")
        shutil.rmtree(model_dir, ignore_errors=True)
        shutil.copytree(os.path.dirname(args.model), model_dir)
        model = os.path.join(model_dir, os.path.basename(args.model))
        self.proc = subprocess.Popen([args.program, model], cwd=args.workdir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.err,
                                     stdin=subprocess.DEVNULL)

    def alive(self):
        return self.proc.poll() is None

    def report(self):
        self.err.flush()
        return open(self.stderr_path, encoding="latin-1").read()

    def cpu_ticks(self):
        try:
            fields = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            return 0

    def stack(self):
        try:
            return sh("gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread 1", "-ex", "bt 60",
                      timeout=120).stdout
        except subprocess.TimeoutExpired:
            return "(gdb timed out)"


def wait_window(args, timeout=120):
    end = time.time() + timeout
    while time.time() < end:
        r = sh("xdotool", "search", "--onlyvisible", "--name", "^Panoscope")
        if r.returncode == 0 and r.stdout.strip():
            wid = r.stdout.split()[0]
            g = sh("xdotool", "getwindowgeometry", "--shell", wid).stdout
            vals = dict(line.split("=", 1) for line in g.split() if "=" in line)
            return Geometry(int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"]))
        time.sleep(0.5)
    return None


def sanitizer_finding(text):
    for mark in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "PN_F_FATAL",
                 "AddressSanitizer:DEADLYSIGNAL"):
        if mark in text:
            return True
    return False


def write_finding(args, program, what, recent, extra=""):
    path = os.path.join(args.out, f"finding-{args.seed}-{program.run_number}.txt")
    with open(path, "w") as f:
        f.write(f"{what}\n\n--- last actions ---\n")
        for a in recent[-12:]:
            f.write(json.dumps(a) + "\n")
        f.write("\n--- standard error ---\n" + program.report()[-20000:] + "\n")
        if extra:
            f.write("\n--- stack ---\n" + extra)
    print(f"FINDING ({what}): {path}", flush=True)


def busy_check(args, program, recent):
    """A window that takes no input while the process burns CPU for a minute is frozen."""
    before = program.cpu_ticks()
    time.sleep(3)
    used = program.cpu_ticks() - before
    hz = os.sysconf("SC_CLK_TCK")
    if used < 2.4 * hz:
        return True
    deadline = time.time() + args.hang_seconds
    while time.time() < deadline:
        before = program.cpu_ticks()
        time.sleep(3)
        if program.cpu_ticks() - before < 1.5 * hz or not program.alive():
            return True
    write_finding(args, program, "busy for a minute after the input stopped", recent, program.stack())
    program.proc.kill()
    program.proc.wait()
    return False


def terminate_check(args, program, recent):
    """A terminate request must end the program from whatever loop it is in; true when it did."""
    program.proc.send_signal(signal.SIGTERM)
    try:
        code = program.proc.wait(timeout=args.hang_seconds)
    except subprocess.TimeoutExpired:
        write_finding(args, program, "did not end on a terminate request", recent, program.stack())
        program.proc.kill()
        program.proc.wait()
        return False
    if sanitizer_finding(program.report()):
        write_finding(args, program, f"sanitizer report while ending (exit {code})", recent)
        return False
    if code != EXIT_STOPPED:
        write_finding(args, program, f"exit code {code} on a terminate request", recent)
        return False
    print(f"ended on terminate with exit code {code}", flush=True)
    return True


# Loops a terminate request must end: each entry opens one and leaves it waiting.
SWEEP = [
    ("main loop", []),
    ("pocket menu", [["mousemove", "main"], ["click", 3]]),
    ("exit question", [["keyin", "exit"]]),
    ("view pick", [["keyin", "fit"]]),
    ("point input", [["keyin", "measure"]]),
    ("typed value", [["keyin", "viewcone"]]),
    ("stereo dialog", [["keyin", "stereo distances"]]),
    ("motion settings form", [["keyin", "motion menu"]]),
    ("levels form", [["keyin", "set levels"]]),
    ("display first", [["keyin", "set display first"]]),
    ("print dialog", [["key", "ctrl+p"]]),
    ("help", [["key", "F1"]]),
    ("find object", [["key", "ctrl+f"]]),
    ("main view settings", [["key", "F5"]]),
    ("file menu", [["mousemove", "menu"], ["click", 1]]),
    # View, then Gamma...: the one modal dialog of the toolkit's own.
    ("gamma dialog", [["at", 96, 8], ["click", 1], ["sleep", 1], ["at", 135, 163], ["click", 1]]),
]


def sweep(args):
    """Opens each loop of SWEEP in a fresh program and sends the terminate request there."""
    failures = 0
    for name, steps in SWEEP:
        program = Program(args, len(name))
        geo = wait_window(args)
        if geo is None:
            print(f"{name}: no window", flush=True)
            program.proc.kill()
            failures += 1
            continue
        time.sleep(3)
        for step in steps:
            if step[0] == "keyin":
                focus_main()
                xdo("type", "--delay", 5, step[1])
                xdo("key", "Return")
            elif step[0] == "at":
                xdo("mousemove", geo.x + step[1], geo.y + step[2])
            elif step[0] == "sleep":
                time.sleep(step[1])
            elif step[0] == "mousemove":
                x, y = (geo.x + 20 + 15, geo.y + 10) if step[1] == "menu" else geo.point(random.Random(1), step[1])
                xdo("mousemove", x, y)
            else:
                xdo(*step)
        time.sleep(3)
        print(f"{name}: ", end="", flush=True)
        if not terminate_check(args, program, [{"kind": name, "steps": steps}]):
            failures += 1
    return failures


def ensure_display(args):
    if sh("xdotool", "getmouselocation", timeout=5).returncode == 0:
        return None
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", args.screen, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(50):
        if sh("xdotool", "getmouselocation", timeout=5).returncode == 0:
            break
        time.sleep(0.1)
    return xvfb


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--program", required=True)
    p.add_argument("--model", required=True)
    p.add_argument("--display", default=":61")
    p.add_argument("--screen", default="1280x1024x24")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--minutes", type=float, default=2.0)
    p.add_argument("--out", default="/tmp/pn-monkey")
    p.add_argument("--workdir", default=None, help="the program's directory and HOME")
    p.add_argument("--replay", default=None, help="an actions file to send again instead of random ones")
    p.add_argument("--probe-every", type=int, default=30, help="actions between checks for a frozen window")
    p.add_argument("--hang-seconds", type=int, default=60)
    p.add_argument("--sweep", action="store_true",
                   help="instead of random input, end the program from each of a list of loops")
    p.add_argument("--terminate-every", type=int, default=80,
                   help="actions after which the program is sent a terminate request and started again "
                        "(0: only at the end)")
    args = p.parse_args()
    args.program = os.path.abspath(args.program)
    args.model = os.path.abspath(args.model)
    os.makedirs(args.out, exist_ok=True)
    args.workdir = os.path.abspath(args.workdir or os.path.join(args.out, f"work-{args.seed}"))
    os.makedirs(args.workdir, exist_ok=True)
    os.environ["DISPLAY"] = args.display
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    keyins = read_keyins(repo)
    rng = random.Random(args.seed)
    replay = None
    if args.replay:
        replay = [json.loads(line) for line in open(args.replay) if line.strip()]
    xvfb = ensure_display(args)
    if args.sweep:
        try:
            return 1 if sweep(args) else 0
        finally:
            if xvfb:
                xvfb.terminate()
    log = open(os.path.join(args.out, f"actions-{args.seed}.jsonl"), "a" if replay else "w")
    end = time.time() + args.minutes * 60
    run_number = 0
    findings = 0
    actions_sent = 0
    try:
        while time.time() < end and (replay is None or replay):
            run_number += 1
            program = Program(args, run_number)
            geo = wait_window(args)
            if geo is None:
                write_finding(args, program, "no window within two minutes", [], program.stack()
                              if program.alive() else "")
                findings += 1
                program.proc.kill()
                break
            time.sleep(3)
            recent = []
            while time.time() < end and (replay is None or replay):
                if args.terminate_every and len(recent) >= args.terminate_every:
                    break
                action = replay.pop(0) if replay is not None else make_action(rng, geo, keyins)
                if action.get("kind") == "start":
                    continue
                action["run"] = run_number
                recent.append(action)
                if replay is None:
                    log.write(json.dumps(action) + "\n")
                    log.flush()
                run_steps(action)
                actions_sent += 1
                time.sleep(0.15)
                if not program.alive():
                    text = program.report()
                    if sanitizer_finding(text) or program.proc.returncode not in (0,):
                        write_finding(args, program, f"ended with exit code {program.proc.returncode}",
                                      recent)
                        findings += 1
                    else:
                        print("the program left normally; starting it again", flush=True)
                    break
                if actions_sent % args.probe_every == 0 and not busy_check(args, program, recent):
                    findings += 1
                    break
            if program.alive() and not terminate_check(args, program, recent):
                findings += 1
    finally:
        if xvfb:
            xvfb.terminate()
    print(f"{actions_sent} actions, {run_number} starts, {findings} findings", flush=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
