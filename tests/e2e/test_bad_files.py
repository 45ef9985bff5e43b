"""Damaged and odd files on the real player: each ends with the exit code it
should, after the frames it should draw, with no crash, hang or sanitizer
report, or plays on and ends at once when the window is closed.

The frames drawn are read from what the player itself did, so that a busy
machine changes none of the answers: the frames it copied to its window, the
chunks it wrote to its sound device and the millisecond of each (its
VELDRIN_TRACE record), the time the run took
(every frame is held for its duration, so the run can be no shorter than the
frames' sum), and, for pieces of sample movies, the chunks heard (each chunk
begins with its index; a chunk read that meets the end is queued from what
the buffer held) and the frame numbers seen on screen. The sound that SDL's
disk driver recorded can be no longer than the run: the driver writes in real
time or, on a loaded machine, slower.
"""
import collections
import concurrent.futures
import os
import random
import shutil
import sys
import tempfile
import time

import movie
from exits import Run, describe, sanitizer_reports
from xenv import Checks, Display, parse_args

args = parse_args()
# --only TEXT: the cases whose names hold TEXT, when looking into one.
only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else ""
player = os.path.join(args.build, "veldrin")
checks = Checks()

DURATION = {"opening": 0.125, "ending": 0.125, "lms": 0.0625}
SMALL_DURATION = 1 / 15
RATE = {"opening": 32000, "ending": 32000, "lms": 11000}
WALK_FRAMES = 600
CHUNK_HEADER = 9
# The gap after the group before it and the chunk at the start of that frame.
CUT_FRAME = {"opening": 16, "ending": 16, "lms": 24}


def walk(kind):
    if kind not in walk.rows:
        walk.rows[kind] = movie.walk(args.build, kind, WALK_FRAMES)
    return walk.rows[kind]


walk.rows = {}


def row(kind, step, frame):
    return next(r for r in walk(kind) if r["step"] == step and r["frame"] == frame)


def frames_until(kind, size):
    """Frames drawn from a file of `size` bytes: the walk stops after the
    first frame whose record reaches the end (or lies past it)."""
    for r in walk(kind):
        if r["step"] == "record" and r["offset"] + r["length"] >= size:
            return r["frame"] + 1
    raise ValueError(f"{kind}: a file of {size} bytes outlasts the walk table")


def seconds_of(kind, frames):
    if kind != "ending" or frames <= 579:
        return frames * DURATION[kind]
    return 579 * DURATION[kind] + (frames - 579) * SMALL_DURATION


def chunks_heard(kind, size, frames):
    """Indices of the chunk headers a recording holds when the walk stops
    after `frames` frames of a sample cut to `size` bytes."""
    heard = []
    holding = None  # the chunk whose header the buffer holds
    last_chunk = None
    for r in walk(kind):
        if r["frame"] >= frames:
            break
        if r["step"] not in ("first-read", "chunk", "switch-chunk"):
            continue
        delivered = max(0, min(r["length"], size - r["offset"]))
        assert delivered == 0 or delivered >= CHUNK_HEADER, "a cut inside a chunk header"
        if r["step"] == "switch-chunk":
            # It starts 16 bytes before the chunk read three frames earlier.
            if delivered:
                holding = last_chunk
        elif delivered:
            holding = r["chunk"]
            last_chunk = r["chunk"]
        if holding is not None:
            heard.append(holding)
    return heard


Case = collections.namedtuple("Case", "name kind make code frames heard on_play plays_on",
                              defaults=(None, None, False))


def sample_cut(kind, frames, size=None):
    """A sample of that many frames, cut to `size` bytes (None: whole)."""
    def make(folder):
        path = movie.make_sample(args.build, kind, frames, folder)
        if size is not None:
            os.truncate(path, size)
        return path
    return make


def bytes_file(kind, data):
    def make(folder):
        path = os.path.join(folder, movie.FILE_NAMES[kind])
        with open(path, "wb") as f:
            f.write(data)
        return path
    return make


def sparse_file(kind, size):
    def make(folder):
        path = os.path.join(folder, movie.FILE_NAMES[kind])
        with open(path, "wb") as f:
            f.truncate(size)
        return path
    return make


def folder_named(kind):
    def make(folder):
        path = os.path.join(folder, movie.FILE_NAMES[kind])
        os.mkdir(path)
        return path
    return make


def named_pipe(kind):
    def make(folder):
        path = os.path.join(folder, movie.FILE_NAMES[kind])
        os.mkfifo(path)
        return path
    return make


def truncate_at(frame, size):
    """While the file plays: once the picture shows `frame`, cut the file."""
    def act(path, shown):
        if shown is not None and shown >= frame and not act.done:
            os.truncate(path, size)
            act.done = True
    act.done = False
    return act


def cases():
    out = []
    for kind in ("opening", "ending", "lms"):
        out.append(Case(f"{kind}: zero bytes", kind, bytes_file(kind, b""), 0, 1))
        out.append(Case(f"{kind}: one byte", kind, bytes_file(kind, b"\x81"), 0, 1))
        cuts = []
        if kind != "lms":
            record = row(kind, "record", 9)["offset"]
            cuts.append(("a palette block", record + 10))
            cuts.append(("a tile block", record + 32 + 3000))
        else:
            cuts.append(("a tile block", row(kind, "record", 13)["offset"] + 3000))
        frame = CUT_FRAME[kind]
        cuts.append(("a gap", row(kind, "gap", frame)["offset"] + 100))
        cuts.append(("a chunk", row(kind, "chunk", frame)["offset"] + 1000))
        for where, size in cuts:
            frames = frames_until(kind, size)
            out.append(Case(f"{kind}: cut inside {where} ({size} bytes)", kind,
                            sample_cut(kind, 40, size), 0, frames, chunks_heard(kind, size, frames)))
        size = 250000 + 7 * len(out)
        data = random.Random(size).randbytes(size)
        out.append(Case(f"{kind}: {size} random bytes", kind, bytes_file(kind, data), 0,
                        frames_until(kind, size)))
        # Its end is past a 32-bit offset, where no measure reaches: refused.
        out.append(Case(f"{kind}: a sparse file of 2^31 bytes", kind, sparse_file(kind, 1 << 31), 1, 0))
    # The switch seeks past the end: frame 579 reads nothing and is the last.
    size = 11200000
    out.append(Case(f"ending: cut between 11135088 and 11245584 ({size} bytes)", "ending",
                    sample_cut("ending", WALK_FRAMES, size), 0, frames_until("ending", size),
                    chunks_heard("ending", size, frames_until("ending", size))))
    out.append(Case("opening: a sparse file of 2^31 + 1 bytes", "opening",
                    sparse_file("opening", (1 << 31) + 1), 1, 0))
    out.append(Case("opening: a sparse file of 2^32 + 1 bytes", "opening",
                    sparse_file("opening", (1 << 32) + 1), 1, 0))
    out.append(Case("opening: a folder", "opening", folder_named("opening"), 1, 0))
    # Nothing to read and no size to measure: one frame.
    out.append(Case("lms: a named pipe with no writer", "lms", named_pipe("lms"), 0, 1))
    # Cut ahead of the player while it plays: it stops where the file now ends.
    size = row("opening", "record", 40)["offset"] + 5000
    frames = frames_until("opening", size)
    out.append(Case(f"opening: cut to {size} bytes at frame 4 while it plays", "opening",
                    sample_cut("opening", 120), 0, frames,
                    chunks_heard("opening", size, frames), truncate_at(4, size)))
    # Cut behind it: reads deliver nothing and only the gaps move the position
    # on towards the size measured at the start, so it plays on for minutes.
    out.append(Case("lms: cut to 0 bytes at frame 20 while it plays", "lms",
                    sample_cut("lms", 240), None, None, None, truncate_at(20, 0), True))
    # The largest size a 32-bit offset holds: it plays on (zeros).
    out.append(Case("ending: a sparse file of 2^31 - 1 bytes", "ending",
                    sparse_file("ending", (1 << 31) - 1), None, None, None, None, True))
    return out


def shown_frame(x, win):
    try:
        return movie.decode_frame(x.screenshot(win[0]))
    except Exception:  # the window went away between the look and the shot
        return None


def run_case(case):
    return play_case(case, False) or play_case(case, True)


def play_case(case, retried):
    """Plays the case in a display of its own; returns (ok, what) pairs, or
    None to have it played again."""
    results = []

    def check(ok, what):
        results.append((bool(ok), f"{case.name}: {what}"))
        return ok

    if case.on_play:
        case.on_play.done = False
    tmp = tempfile.mkdtemp(prefix="veldrin-bad-")
    try:
        path = case.make(tmp)
        sound = os.path.join(tmp, "sound.raw")
        trace = os.path.join(tmp, "trace")
        with Display() as x:
            # Read before the start: on a busy machine the program may be well
            # on its way by the time run_bg returns.
            before = time.monotonic()
            proc = x.run_bg([player, path], env={"SDL_AUDIODRIVER": "disk",
                                                 "SDL_DISKAUDIOFILE": sound,
                                                 "VELDRIN_TRACE": trace})
            run = Run(proc, before)
            if case.code == 1:
                box = x.wait_window("VELDRIN 0.004(BETA)", proc=proc)
                check(box is not None, "a message box captioned VELDRIN 0.004(BETA)")
                check(x.wait_window("VELDRIN", timeout=0.1) is None, "the window is never shown")
                if box:
                    x.press_return(box[0])
                code, err = run.finish(10)
                check(code == 1, f"ends with exit 1 once dismissed ({describe(code)})")
                check("File Cannot Be Opened" in err, "File Cannot Be Opened")
                check(not sanitizer_reports(proc.pid, err), "no sanitizer report")
                return results

            expected_seconds = seconds_of(case.kind, case.frames) if case.frames else 0
            budget = expected_seconds * 2 + 30  # only to stop a hang
            win = x.wait_window("VELDRIN", proc=proc)
            seen = []
            if case.plays_on:
                # Until the cut, if there is one, and two seconds more.
                deadline = time.monotonic() + 10
                while (win and case.on_play and not case.on_play.done and run.running()
                       and time.monotonic() < deadline):
                    case.on_play(path, shown_frame(x, win))
                    run.wait(0.05)
                if case.on_play:
                    check(case.on_play.done, "the file was cut while it played")
                run.wait(2)
                if not check(run.running(), "plays on"):
                    code, err = run.finish(1)
                    check(False, f"{describe(code)} {err.strip()}")
                    return results
                win = x.wait_window("VELDRIN", proc=proc)
                if win:
                    closed = time.monotonic()
                    x.close_window(win[0])
                code, err = run.finish(30)
                check(win and code == 0, f"closing the window ends it with 0 ({describe(code)})")
                if code is not None and win:
                    print(f"     {case.name}: ended {(run.ended - closed) * 1000:.0f} ms "
                          f"after the close")
                check(not sanitizer_reports(proc.pid, err), "no sanitizer report")
                return results
            if case.heard is not None or case.on_play:
                while win and run.running() and time.monotonic() - run.started < budget:
                    shown = shown_frame(x, win)
                    if shown is not None:
                        seen.append(shown)
                    if case.on_play:
                        case.on_play(path, shown)
                    run.wait(0.05)
            code, err = run.finish(budget)
            if code == 255 and "veldrin: no window" in err and not retried:
                # Now and then, on a busy machine, the connection to the X
                # server fails before there is a window: start it once more.
                print(f"     {case.name}: no window: {err.strip()}")
                return None
            if not check(code == case.code, f"ends with {describe(case.code)} ({describe(code)})"):
                print(err[-2000:])
            check(not sanitizer_reports(proc.pid, err),
                  f"no sanitizer report {sanitizer_reports(proc.pid, err)}")
            if code is None or code < 0:
                return results
            took = run.seconds()
            drawn = movie.blits(trace)
            check(len(drawn) == case.frames,
                  f"draws {case.frames} frames (drew {len(drawn)})")
            # Every frame is held for its duration on the player's clock, so
            # the run can be no shorter than their sum; start-up and a busy
            # machine only add to it.
            check(took >= expected_seconds * 0.99,
                  f"{case.frames} frames take {expected_seconds:.2f} s (the run took {took:.2f} s)")
            # The disk driver writes a device period and then sleeps for it,
            # in whole milliseconds: at 11000 Hz that runs 5 % fast. Load only
            # slows it down, so the run's length bounds the recording.
            recorded = os.path.getsize(sound) // 2 / RATE[case.kind] if os.path.exists(sound) else 0
            check(recorded <= took * 1.06 + 0.05,
                  f"sound recorded for {recorded:.2f} s, within the run's {took:.2f} s")
            if case.heard is not None:
                written = movie.chunks_written(trace)
                check(written == case.heard, f"chunks written {written} (expected {case.heard})")
                # The device plays what was written in order; a loaded machine
                # may end the process before it reaches the last writes, or
                # hold its thread up past a write (the trace notes the chunk).
                began = movie.chunks_written(trace, started_only=True)
                heard = movie.find_chunks(sound)
                check(heard and heard == began[:len(heard)],
                      f"chunks heard {heard}: the first of {began} in order "
                      f"(those of {case.heard} the device began)")
                check(all(f < case.frames for f in seen),
                      f"no frame past {case.frames - 1} on screen (saw up to {max(seen, default=None)})")
            if case.on_play:
                check(case.on_play.done, "the file was cut while it played")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return results


all_cases = [c for c in cases() if only in c.name]
# The long case first, so that the short ones run beside it.
all_cases.sort(key=lambda c: -(seconds_of(c.kind, c.frames) if c.frames else 3))
workers = max(1, min(4, len(os.sched_getaffinity(0)) // 2))
started = time.monotonic()
with concurrent.futures.ThreadPoolExecutor(workers) as pool:
    for results in pool.map(run_case, all_cases):
        for ok, what in results:
            checks.check(ok, what)
print(f"{len(all_cases)} files in {time.monotonic() - started:.1f} s on {workers} displays")
checks.done()
