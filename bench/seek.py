"""Seeks of the real player: a 5,000-frame opening movie under a private X
server with SDL's disk sound driver, paused, seeked from its start to 5 s,
to the middle and to the last seconds, several times each. A seek starts
the player afresh and runs it ahead on a clock of infinite speed, so its
time grows with the target; the figure is the time from the key to the
target on screen, as the player notes it in its trace ("seeked <us>").

The anchor, measured in the same run: the time to decode every frame of the
same movie alone, windowless (veldrin-tool info plays it on the capture
clock). A seek to the end should take about as long; the ratio says how much
the restart, the window and the sound device add.

On a shared machine pin the whole run (--cpus 8-11): the player, its X
server and the anchor then share the same cores, so the ratio compares like
with like.

usage: python3 bench/seek.py --build BUILD [--source SRC] [--runs N] [--cpus LIST]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import movie  # noqa: E402
from xenv import Display, finish  # noqa: E402

FRAMES = 5000
# (what, keys after Home)
TARGETS = (
    ("5 s", ["Right"]),
    ("the middle, 5 min", ["Up"] * 5),
    ("the end, 620 s of 625", ["Up"] * 10 + ["Right"] * 4),
)


def seeked(trace):
    """The microseconds of each finished seek noted in the trace, in order."""
    out = []
    for ms, what in movie.read_trace(trace):
        if what.startswith("seeked "):
            out.append(int(what.split()[1]))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpus", help="cores to run on, as taskset takes them: 8-11 or 2,3")
    args = parser.parse_args()
    if args.cpus:
        cpus = set()
        for part in args.cpus.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        # Inherited by every program the run starts.
        os.sched_setaffinity(0, cpus)
    player = os.path.join(args.build, "veldrin")
    with tempfile.TemporaryDirectory(prefix="veldrin-seek-") as tmp:
        path = movie.make_sample(args.build, "opening", FRAMES, tmp)
        decode = []
        for _ in range(args.runs):
            begin = time.monotonic()
            subprocess.run([movie.tool_path(args.build), "info", path], check=True,
                           capture_output=True, timeout=300)
            decode.append(time.monotonic() - begin)
        trace = os.path.join(tmp, "seek.trace")
        times = {what: [] for what, _ in TARGETS}
        with Display() as x:
            env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(tmp, "seek.raw"),
                   "VELDRIN_TRACE": trace}
            proc = x.run_bg([player, path], env=env)
            wid = x.wait_window("VELDRIN")
            if wid is None:
                finish(proc, 5)
                sys.exit("no window")
            wid = wid[0]

            def keys(*words):
                x.tool(["xdotool", "windowfocus", "--sync", wid])
                x.tool(["xdotool", "key", "--delay", "0"] + list(words))

            def settle(count, timeout=60):
                deadline = time.monotonic() + timeout
                while len(seeked(trace)) < count and time.monotonic() < deadline:
                    time.sleep(0.01)
                return seeked(trace)

            keys("space")
            done = 0
            for _ in range(args.runs):
                for what, words in TARGETS:
                    keys("Home")
                    done += 1
                    settle(done)
                    # Keys pressed during a seek add to its target; only the
                    # last one's seek runs to the end. Counted before the keys:
                    # a short seek may be noted before xdotool returns.
                    before = len(seeked(trace))
                    keys(*words)
                    deadline = time.monotonic() + 60
                    # Done when the trace stops growing: the last seek noted.
                    while time.monotonic() < deadline:
                        time.sleep(0.3)
                        now = seeked(trace)
                        if len(now) > before and now == seeked(trace):
                            time.sleep(0.3)
                            if seeked(trace) == now:
                                break
                    noted = seeked(trace)
                    times[what].append(noted[-1] / 1e6)
                    done = len(noted)
            keys("q")
            finish(proc, 30)
    anchor = statistics.median(decode)
    print(f"decode alone, {FRAMES} frames (veldrin-tool info): min {min(decode) * 1000:.0f} ms, "
          f"median {anchor * 1000:.0f} ms, max {max(decode) * 1000:.0f} ms")
    for what, _ in TARGETS:
        t = times[what]
        print(f"seek to {what}: min {min(t) * 1000:.0f} ms, median {statistics.median(t) * 1000:.0f}"
              f" ms, max {max(t) * 1000:.0f} ms, {statistics.median(t) / anchor:.2f} x decode alone")


if __name__ == "__main__":
    main()
