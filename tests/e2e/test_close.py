"""Closing the window during playback ends the player with exit code 0, on
every kind, 20 times in a row, with no crash, hang or sanitizer report; also
while the sound device is being restarted.

The real player restarts its device once a chunk period, so its closes are
spread over 240 ms around the first restart, and the recording tells where
each landed. restart_probe restarts the device through the same layers
without a pause, so there every close meets a restart under way.

The movies last minutes, so a close that ends the player at all ends it long
before the movie would; how soon after the close it ended is printed, as a
figure to read rather than a bound, since a busy machine stretches it.
"""
import concurrent.futures
import os
import shutil
import statistics
import tempfile
import time

import movie
from exits import Run, describe, sanitizer_reports
from xenv import Checks, Display, parse_args

args = parse_args()
player = os.path.join(args.build, "veldrin")
probe = os.path.join(args.build, "tests", "restart_probe")
checks = Checks()

TIMES = 20
# Only to stop a hang: far less than a movie lasts, far more than any close takes.
HANG = 30
# The first restart after the first chunk: one chunk period into playback.
PERIOD = {"opening": 1.0, "ending": 1.0, "lms": 0.75}
RATE = {"opening": 32000, "ending": 32000, "lms": 11000}
KIND_NUMBER = {"opening": 0, "ending": 1, "lms": 2}


def close_once(x, argv, env, delay, title):
    """Starts the program, closes its window `delay` seconds after it shows;
    returns (problems, seconds from the close to the end)."""
    for attempt in range(2):
        run = Run(x.run_bg(argv, env=env))
        win = x.wait_window(title, proc=run.proc)
        if win is not None:
            break
        code, err = run.finish(1)
        # Now and then, on a busy machine, the program's connection to the
        # X server fails and it ends with -1 before it has a window: that is
        # no close, so it is started once more.
        print(f"     {argv[0]}: no window ({describe(code)}): {err.strip()}")
        if attempt == 1:
            return [f"no window twice ({describe(code)})"], None
    shown = time.monotonic()
    problems = []
    if not run.wait(max(0, shown + delay - time.monotonic())):
        closed = time.monotonic()
        x.close_window(win[0])
        code, err = run.finish(HANG)
        latency = run.ended - closed if code is not None else None
    else:
        code, err = run.finish(0)
        latency = None
        problems.append("ended before the close")
    if code != 0:
        problems.append(f"{describe(code)} {err.strip()[-500:]}")
    problems += sanitizer_reports(run.proc.pid, err)
    return problems, latency


def player_closes(kind):
    """(problems, latencies, landings): landings are the ms from the first
    restart heard to the end of the sound, less the close's latency: where
    the close fell relative to the restart (None: before it was heard)."""
    tmp = tempfile.mkdtemp(prefix="veldrin-close-")
    problems, latencies, landings = [], [], []
    try:
        path = movie.make_sample(args.build, kind, None, tmp)
        sound = os.path.join(tmp, "sound.raw")
        with Display() as x:
            for i in range(TIMES):
                delay = PERIOD[kind] + (i - TIMES // 2) * 0.012
                found, latency = close_once(
                    x, [player, path], {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound},
                    delay, "VELDRIN")
                problems += [f"close {i + 1} at {delay:.3f} s: {p}" for p in found]
                if latency is None:
                    continue
                latencies.append(latency)
                samples = movie.read_s16le(sound)
                starts = [s for s, index in movie.find_chunk_starts(samples) if index == 1]
                landings.append((len(samples) - starts[0]) / RATE[kind] * 1000 - latency * 1000
                                if starts else None)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems, latencies, landings


def probe_closes(kind):
    problems, latencies = [], []
    with Display() as x:
        for i in range(TIMES):
            delay = 0.3 + i * 0.011
            found, latency = close_once(x, [probe, str(KIND_NUMBER[kind])],
                                        {"SDL_AUDIODRIVER": "dummy"}, delay, "RESTART PROBE")
            problems += [f"close {i + 1}: {p}" for p in found]
            if latency is not None:
                latencies.append(latency)
    return problems, latencies, None


def summary(latencies):
    if not latencies:
        return "none measured"
    ms = [t * 1000 for t in latencies]
    return f"median {statistics.median(ms):.1f} ms, worst {max(ms):.1f} ms"


jobs = [(f"{kind}: the player", player_closes, kind) for kind in PERIOD]
jobs += [(f"{kind}: restart_probe", probe_closes, kind) for kind in PERIOD]
workers = max(1, min(3, len(os.sched_getaffinity(0)) // 2))
with concurrent.futures.ThreadPoolExecutor(workers) as pool:
    futures = [(name, pool.submit(job, kind)) for name, job, kind in jobs]
    for name, future in futures:
        problems, latencies, landings = future.result()
        checks.check(not problems and len(latencies) == TIMES,
                     f"{name}: {TIMES} closes in a row end with exit 0 "
                     f"(after the close: {summary(latencies)})")
        for p in problems:
            print("    ", p)
        if landings is not None:
            heard = sorted(round(t) for t in landings if t is not None)
            print(f"     closes after the first restart was heard, ms after it: {heard}; "
                  f"{landings.count(None)} before")
checks.done()
