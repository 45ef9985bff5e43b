"""The player as the desktop entry starts it (`veldrin --desktop %F`), under a
private X server with SDL's disk sound driver.

- With no file, a window titled VELDRIN waits for a drop, showing nothing
  of a movie; a dropped file that is no movie leaves it waiting; two movies
  dropped together then play in turn in that same window (each its frames
  shown exactly, at its own size), and the player ends with 0 after the
  second. Closing the waiting window ends it with 0 and no message box.
- With a file chooser on the PATH (a stand-in for zenity here), a click on
  the waiting window opens it, also when it is the click that gives the
  window its focus; cancelled, the window waits on; two movies
  chosen play in turn as dropped ones do.
- Files handed over as a file manager does, each an argument: the ones named
  as movies play in turn in one window, every frame of each drawn once, a
  name that is no movie's or a movie that does not open skipped with a line
  on stderr; when none opens, the first gets the player's own message.

Times are the player's own (its trace); the wall clock only bounds a wait
that a broken player would never end.
"""
import os
import shutil
import signal
import tempfile
import time

import movie
from xenv import Checks, Display, drop_files, finish, parse_args, set_focus

args = parse_args()
player = os.path.abspath(os.path.join(args.build, "veldrin"))
checks = Checks()
tmp = tempfile.mkdtemp(prefix="veldrin-entry-")


def start(x, argv, name, env=None):
    e = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(tmp, name + ".raw"),
         "VELDRIN_TRACE": os.path.join(tmp, name + ".trace")}
    e.update(env or {})
    return x.run_bg([player] + argv, env=e)


def notes(name):
    return [what for _, what in movie.read_trace(os.path.join(tmp, name + ".trace"))]


def until(done, proc, timeout=30.0):
    """Waits for `done` while the player runs; its last value."""
    deadline = time.monotonic() + timeout
    value = done()
    while not value and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
        value = done()
    return value


def window_of(x, proc):
    found = until(lambda: x.wait_window("VELDRIN", timeout=0.2), proc)
    return found[0] if found else None


def shown(x, wid, proc, kind):
    """A frame of a `kind` movie that the window showed exactly, at the
    movie's own size."""
    def exact():
        try:
            if x.geometry(wid) != movie.PICTURE_SIZES[kind]:
                return None
            result = movie.check_frame(x.screenshot(wid), args.build, kind)
        except Exception:
            return None  # the window went away while it was read
        return result.frame if result.exact else None
    return until(lambda: exact() is not None and exact(), proc)


def movies(folder, lms_frames, opening_frames):
    where = os.path.join(tmp, folder)
    os.makedirs(where)
    return (movie.make_sample(args.build, "lms", lms_frames, where),
            movie.make_sample(args.build, "opening", opening_frames, where))


def check_in_turn(x, name, proc, wid, lms_frames, opening_frames):
    """The lms movie, then the opening, in the same window, then the end."""
    lms_frame = shown(x, wid, proc, "lms")
    opening_frame = shown(x, wid, proc, "opening")
    code, err = finish(proc, 60)
    trace = os.path.join(tmp, name + ".trace")
    checks.check(lms_frame is not None and opening_frame is not None and code == 0,
                 f"{name}: the lms movie shows (frame {lms_frame}), then the opening in the "
                 f"same window (frame {opening_frame}), then the player ends with 0 (got {code})")
    checks.check(len(movie.blits(trace)) == lms_frames + opening_frames,
                 f"{name}: every frame of both drawn once ({len(movie.blits(trace))} of "
                 f"{lms_frames} + {opening_frames})")
    want = movie.expected_chunks(args.build, "lms", lms_frames) + \
        movie.expected_chunks(args.build, "opening", opening_frames)
    checks.check(movie.chunks_written(trace) == want,
                 f"{name}: the sound device got the lms movie's chunks, then the opening's")
    return err


def check_idle(x):
    lms, opening = movies("idle", 80, 24)
    other = os.path.join(tmp, "idle", "notes.txt")
    with open(other, "w") as f:
        f.write("not a movie\n")
    proc = start(x, ["--desktop"], "idle")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "idle: a window titled VELDRIN opens"):
        finish(proc, 5)
        return
    checks.check(until(lambda: "idle" in notes("idle"), proc), "idle: the player says it waits")
    done = drop_files(x.name, int(wid, 16), [other])
    # The refusal is on stderr once the drop is through; the window waits on.
    time.sleep(0.5)
    checks.check(done and proc.poll() is None and "blit" not in notes("idle")
                 and x.wait_window("VELDRIN", proc=proc) is not None,
                 "idle: a dropped file that is no movie leaves the window waiting")
    done = drop_files(x.name, int(wid, 16), [lms, opening])
    checks.check(done, "idle: the drop of two movies went through")
    err = check_in_turn(x, "idle", proc, wid, 80, 24)
    checks.check("notes.txt" in err, "idle: the refused file is named on stderr")

    # Closed while it waits: 0, and no message box.
    proc = start(x, ["--desktop"], "idle-closed")
    wid = window_of(x, proc)
    if wid:
        until(lambda: "idle" in notes("idle-closed"), proc)
        x.close_window(wid)
    code, _ = finish(proc, 30)
    checks.check(wid is not None and code == 0 and
                 x.wait_window("VELDRIN 0.004(BETA)", timeout=0.2) is None,
                 f"idle: closing the waiting window ends the player with 0 (got {code})")


# Prints the paths it is given, one a line, as zenity does for a choice of
# several; with none it ends with 1, as a cancelled zenity does.
FAKE_ZENITY = """#!/bin/sh
printf '%s\\n' "$@" > "$FAKE_ARGS"
[ -n "$FAKE_CHOICE" ] || exit 1
printf '%s\\n' "$FAKE_CHOICE"
"""


def check_chooser(x):
    lms, opening = movies("chooser", 80, 24)
    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "zenity"), "w") as f:
        f.write(FAKE_ZENITY)
    os.chmod(os.path.join(bin_dir, "zenity"), 0o755)
    asked = os.path.join(tmp, "chooser-args")
    for name, choice in (("cancel", ""), ("chosen", lms + "\n" + opening)):
        env = {"PATH": bin_dir + os.pathsep + os.environ["PATH"], "FAKE_ARGS": asked,
               "FAKE_CHOICE": choice}
        proc = start(x, ["--desktop"], "chooser-" + name, env)
        wid = window_of(x, proc)
        if not checks.check(wid is not None, f"chooser, {name}: a window"):
            finish(proc, 5)
            continue
        until(lambda: "idle" in notes("chooser-" + name), proc)
        if name == "cancel":
            # The click that gives the window its focus, read by the player in
            # one go with the focus (as a busy machine has it): it acts too.
            os.kill(proc.pid, signal.SIGSTOP)
            set_focus(x.name, 0)
            set_focus(x.name, int(wid, 16))
            x.tool(["xdotool", "mousemove", "--window", wid, "30", "30", "click", "1"])
            os.kill(proc.pid, signal.SIGCONT)
        else:
            x.tool(["xdotool", "mousemove", "--window", wid, "30", "30", "click", "1"])
        opened = until(lambda: "chooser" in notes("chooser-" + name), proc)
        if name == "cancel":
            done = until(lambda: os.path.exists(asked), proc)
            time.sleep(0.5)
            checks.check(opened and done and proc.poll() is None and
                         "chosen" not in notes("chooser-" + name),
                         "chooser: a click opens it; cancelled, the window waits on")
            words = []
            if done:
                with open(asked) as f:
                    words = f.read().split("\n")
            checks.check("--file-selection" in words and "--multiple" in words and
                         any("*.stm" in w and "*.lms" in w for w in words),
                         f"chooser: asked for several files, movies offered first ({words})")
            x.close_window(wid)
            code, _ = finish(proc, 30)
            checks.check(code == 0, f"chooser: then closing the window ends with 0 (got {code})")
        else:
            check_in_turn(x, "chooser-" + name, proc, wid, 80, 24)


def check_files(x):
    lms, opening = movies("files", 80, 24)
    other = os.path.join(tmp, "files", "notes.txt")
    with open(other, "w") as f:
        f.write("not a movie\n")
    missing = os.path.join(tmp, "files", "gone", "opn.stm")
    # One that does not open, met only when its turn comes after the first movie.
    later = os.path.join(tmp, "files", "gone", "live2.lms")
    proc = start(x, ["--desktop", other, missing, lms, later, opening], "files")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "files: a window"):
        finish(proc, 5)
        return
    err = check_in_turn(x, "files", proc, wid, 80, 24)
    checks.check("notes.txt: not a movie" in err and "gone/opn.stm: not a movie" in err,
                 "files: a name that is no movie's and a movie that does not open are skipped")
    checks.check("gone/live2.lms: not a movie" in err,
                 "files: a movie that does not open when its turn comes is skipped and named")

    # When none opens, the first gets the player's own message and exit code.
    proc = start(x, ["--desktop", missing, other], "files-none")
    box = x.wait_window("VELDRIN 0.004(BETA)", proc=proc)
    if box:
        x.press_return(box[0])
    code, err = finish(proc, 30)
    checks.check(box is not None and code == 1 and "File Cannot Be Opened" in err,
                 f"files: none opens: the first's \"File Cannot Be Opened\", exit 1 (got {code})")


try:
    with Display() as x:
        check_idle(x)
        check_chooser(x)
        check_files(x)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
