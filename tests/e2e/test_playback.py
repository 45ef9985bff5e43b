"""Whole movies of every kind play in the real player's window with their sound.

What the player drew is read from its VELDRIN_TRACE record: every frame once,
however busy the machine is. Every frame is held for its duration, so the run
can be no shorter than their sum. Screenshots are taken until the end.
"""
import fcntl
import glob
import os
import shutil
import tempfile
import threading
import time

import movie
from xenv import Checks, Display, finish, parse_args

args = parse_args()
player = os.path.join(args.build, "veldrin")
checks = Checks()

WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}[os.uname().machine]

# Frames and seconds a frame of each sample lasts on screen.
CASES = (("opening", 24, 0.125), ("ending", 24, 0.125), ("lms", 36, 0.0625))

with Display() as x:
    for kind, frames, seconds in CASES:
        tmp = tempfile.mkdtemp(prefix="veldrin-e2e-")
        try:
            path = movie.make_sample(args.build, kind, frames, tmp)
            sound = os.path.join(tmp, "sound.raw")
            trace = os.path.join(tmp, "trace")
            started = time.monotonic()
            proc = x.run_bg([player, path],
                            env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound,
                                 "VELDRIN_TRACE": trace})
            win = x.wait_window("VELDRIN", proc=proc)
            if not checks.check(win is not None, f"{kind}: the window appears"):
                finish(proc, 1)
                continue
            size = movie.PICTURE_SIZES[kind]
            checks.check(x.geometry(win[0]) == size, f"{kind}: client area {size}")

            # Screenshots during playback: each shows a whole frame of the stream.
            seen = []
            while proc.poll() is None:
                try:
                    shot = x.screenshot(win[0])
                except Exception:  # the window went away between the look and the shot
                    break
                if proc.poll() is not None:
                    break
                seen.append(movie.check_frame(shot, args.build, kind))
                time.sleep(frames * seconds / 8)
            decoded = [r for r in seen if r.frame is not None]
            # A busy machine lands fewer shots in the movie's few seconds; the
            # trace below counts every frame, the shots check what was shown.
            checks.check(len(decoded) >= 1, f"{kind}: frame numbers read from {len(decoded)} screenshots")
            checks.check(all(r.exact for r in decoded),
                         f"{kind}: every screenshot matches its frame pixel for pixel "
                         f"{[(r.frame, r.mismatches) for r in seen]}")
            numbers = [r.frame for r in decoded]
            checks.check(numbers == sorted(numbers) and all(0 <= n < frames for n in numbers),
                         f"{kind}: frames advance through the stream {numbers}")

            # Only to stop a hang.
            code, err = finish(proc, frames * seconds * 2 + 60)
            elapsed = time.monotonic() - started
            checks.check(code == 0, f"{kind}: exits 0 at the end of the stream (got {code})")
            checks.check(elapsed >= frames * seconds,
                         f"{kind}: plays for its {frames * seconds:.2f} s (took {elapsed:.2f} s)")
            drawn = movie.blits(trace)
            checks.check(len(drawn) == frames, f"{kind}: draws each of its {frames} frames once "
                                               f"(drew {len(drawn)})")
            expected = movie.expected_chunks(args.build, kind, frames)
            written = movie.chunks_written(trace)
            checks.check(written == expected, f"{kind}: the player writes the chunks in order "
                                              f"{written} (expected {expected})")
            # A loaded machine may end the process before the device reaches
            # the last write, or hold its thread up past a write; what it
            # played comes in order and whole.
            started_chunks = movie.chunks_written(trace, started_only=True)
            heard = movie.find_chunks(sound)
            checks.check(heard and heard == started_chunks[:len(heard)],
                         f"{kind}: the sound holds the chunks in order {heard} "
                         f"(the first of {started_chunks}, those of {expected} the device began)")
            noise = [line for line in err.splitlines() if "disk i/o audio driver" not in line
                     and "Writing to file" not in line and line.strip()]
            checks.check(not noise, f"{kind}: nothing else on stderr {noise}")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)



def audio_thread_stuck(pid):
    """Whether the player's sound device thread (SDL's) sleeps in a write,
    as it does only while the pipe it writes to is full."""
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "comm")) as f:
                name = f.read().strip()
            with open(os.path.join(task, "stat")) as f:
                state = f.read().rpartition(")")[2].split()[0]
            with open(os.path.join(task, "syscall")) as f:
                call = f.read().split()
        except OSError:
            continue
        if name.startswith("SDLAudioP") and state == "S" and call[:1] == [str(WRITE_SYSCALL)]:
            return True
    return False


def held_device():
    """The sound device's thread held up past the player's next writes, as
    a loaded machine can: the recording is a pipe of one page that is not
    read from the write of chunk 1 until the device's thread is stuck in its
    write and the player has written two chunks more. The chunk it replaced
    before the device began it is unheard and noted so in the trace; every
    other chunk is heard, in order."""
    tmp = tempfile.mkdtemp(prefix="veldrin-e2e-")
    try:
        frames = 64
        path = movie.make_sample(args.build, "opening", frames, tmp)
        fifo = os.path.join(tmp, "sound.fifo")
        os.mkfifo(fifo)
        trace = os.path.join(tmp, "trace")
        got = bytearray()
        reading = threading.Event()
        reading.set()

        def read_pipe():
            with open(fifo, "rb", buffering=0) as f:
                fcntl.fcntl(f, fcntl.F_SETPIPE_SZ, 4096)
                while reading.wait() and (data := f.read(4096)):
                    got.extend(data)

        def writes():
            return len(movie.chunks_written(trace))

        def until(done):
            while not done() and proc.poll() is None:
                time.sleep(0.01)
            return done()

        reader = threading.Thread(target=read_pipe)
        reader.start()
        proc = x.run_bg([player, path], env={"SDL_AUDIODRIVER": "disk",
                                             "SDL_DISKAUDIOFILE": fifo, "VELDRIN_TRACE": trace})
        try:
            held = until(lambda: writes() >= 2)
            reading.clear()
            held = held and until(lambda: audio_thread_stuck(proc.pid))
            at = writes()
            held = held and until(lambda: writes() >= at + 2)
        finally:
            reading.set()
        code, _ = finish(proc, frames * 0.125 * 2 + 60)
        reader.join(30)
        checks.check(code == 0 and held, f"held device: exits 0 (got {code}), held as planned")
        written = movie.chunks_written(trace)
        started_chunks = movie.chunks_written(trace, started_only=True)
        sound = os.path.join(tmp, "sound.raw")
        with open(sound, "wb") as f:
            f.write(got)
        heard = movie.find_chunks(sound)
        expected = movie.expected_chunks(args.build, "opening", frames)
        checks.check(written == expected, f"held device: every chunk written {written}")
        checks.check(len(started_chunks) < len(written),
                     f"held device: a chunk the device never began is noted {started_chunks}")
        # As above, the process may end before the device reaches the last
        # write; the chunks after the gap are heard.
        gap = next((i for i, (a, b) in enumerate(zip(written, started_chunks)) if a != b), None)
        checks.check(gap is not None and len(heard) > gap and
                     heard == started_chunks[:len(heard)],
                     f"held device: the chunks heard {heard} are those it began, on past the gap")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


with Display() as x:
    held_device()

checks.done()
