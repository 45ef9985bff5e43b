"""Ctrl-C and SIGTERM end the real player at once with 128 plus the signal's
number (130, 143), both while a message box waits for its OK and during
playback; the box goes with the player.

Ctrl-C comes to the terminal's whole process group (the box's helper
process too), SIGTERM to the player alone, as kill sends it. The group's
Ctrl-C may end the box's process before the player's signal thread has run;
Ctrl-C to the box's process alone is that order made certain.
"""
import os
import shutil
import signal
import tempfile
import time

import movie
from exits import Run, describe, sanitizer_reports
from xenv import Checks, Display, kill_group, parse_args

args = parse_args()
player = os.path.join(args.build, "veldrin")
checks = Checks()

# Generous: only to stop a player that does not end; the checks are that it
# ends and how.
END_LIMIT = 30

# (what, signal, to whom, exit code)
SIGNALS = [
    ("Ctrl-C", signal.SIGINT, "group", 130),
    ("SIGTERM", signal.SIGTERM, "player", 143),
]
# Only while a box is up.
BOX_SIGNALS = SIGNALS + [("Ctrl-C to the box first", signal.SIGINT, "box", 130)]


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def send(proc, sig, whom):
    if whom == "group":
        os.killpg(proc.pid, sig)
    elif whom == "box":
        for child in children(proc.pid):
            os.kill(child, sig)
    else:
        os.kill(proc.pid, sig)


def gone(x, title):
    """True once no window `title` is left; False if one is still there at the
    generous limit, which only stops a wait for a window that stays."""
    deadline = time.monotonic() + END_LIMIT
    while any(w[1] == title for w in x.windows()):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True


def start(x, argv, env, title):
    """Starts the program and waits for its window `title`: (run, window).
    Started once more if it finds no X server (a busy machine, now and then)."""
    for attempt in range(2):
        run = Run(x.run_bg(argv, env=env))
        win = x.wait_window(title, timeout=20)
        if win is not None:
            return run, win
        code, err = run.finish(1)
        print(f"     no window {title!r} ({describe(code)}): {err.strip()[-500:]}")
    return None, None


def box_case(x, tmp, what, sig, whom, code):
    name = f"{what} while a message box is up"
    missing = os.path.join(tmp, "missing", "opn.stm")
    run, box = start(x, [player, missing], {"SDL_AUDIODRIVER": "dummy"}, "VELDRIN 0.004(BETA)")
    if not checks.check(run is not None, f"{name}: the box shows"):
        return
    checks.check(run.running(), f"{name}: the box holds the player")
    if whom == "box":
        checks.check(children(run.proc.pid), f"{name}: the box has a process of its own")
    send(run.proc, sig, whom)
    ended = run.wait(END_LIMIT)
    # Before the group's leftovers are killed: the box's helper must not stay.
    box_gone = ended and gone(x, "VELDRIN 0.004(BETA)")
    if not box_gone:
        kill_group(run.proc)  # a helper left behind would hold the output open
    got, err = run.finish(0)
    checks.check(ended and got == code, f"{name}: ends with exit {code} ({describe(got)})")
    checks.check("File Cannot Be Opened" in err, f"{name}: the message was printed")
    checks.check(box_gone, f"{name}: the box went with it")
    checks.check(not sanitizer_reports(run.proc.pid, err), f"{name}: no sanitizer report")


def playback_case(x, tmp, sample, what, sig, whom, code):
    name = f"{what} during playback"
    sound = os.path.join(tmp, f"sound-{sig}.raw")
    run, win = start(x, [player, sample], {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound},
                     "VELDRIN")
    if not checks.check(run is not None, f"{name}: the window shows"):
        return
    # Into playback: a frame has been drawn over the blank window.
    run.wait(0.5)
    if not checks.check(run.running(), f"{name}: it plays"):
        run.finish(0)
        return
    send(run.proc, sig, whom)
    ended = run.wait(END_LIMIT)
    got, err = run.finish(0)
    checks.check(ended and got == code, f"{name}: ends with exit {code} ({describe(got)})")
    checks.check(not sanitizer_reports(run.proc.pid, err), f"{name}: no sanitizer report")


tmp = tempfile.mkdtemp(prefix="veldrin-signals-")
try:
    # Long enough never to end by itself while it is signalled: a minute.
    sample = movie.make_sample(args.build, "opening", 480, tmp)
    with Display() as x:
        for what, sig, whom, code in BOX_SIGNALS:
            box_case(x, tmp, what, sig, whom, code)
        for what, sig, whom, code in SIGNALS:
            playback_case(x, tmp, sample, what, sig, whom, code)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
