"""Pacing of the real player: plays a generated stream of each kind under a
private X server with SDL's disk sound driver and prints how long playback
took against what the frame arithmetic gives on a millisecond clock, how soon
the first frame was on screen, the process's CPU time over its wall time, and
how many frames' waits ended more than 1 ms after the first millisecond at
which their condition held (from the player's own trace, on its own clock).
The CPU figure has a floor, measured in the same run: a thread that does
nothing but wake once a millisecond (bench_wake_anchor), which is what any
sleeping wait that keeps millisecond starts costs on this machine.

Then the start-up: the time from process start to the first frame's pixels
on screen, for the player and for a minimal SDL program that opens a window
of the same size and presents one filled frame (bench_sdl_anchor), run
alternately, 20 times each; min/median/max and the ratio of the medians.

usage: python3 bench/pacing.py --build BUILD [--source SRC] [--quick]
                               [--startup-only] [--anchor PATH] [--frames N]
"""
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import movie  # noqa: E402
from xenv import Display, finish, parse_args  # noqa: E402


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


MS = f32(0.001)


def held_ms(durations):
    """Milliseconds the frames take when each starts at a fresh clock reading
    and is held until the reading, in seconds, is at least its duration past
    the start: the player's own arithmetic on an infinitely fast machine."""
    t = 0
    for duration in durations:
        start = f32(t * MS)
        d = f32(duration)
        t2 = t
        while t2 * MS - start < d:
            t2 += 1
        t = t2
    return t


def durations(kind, frames):
    if kind == "lms":
        return [0.0625] * frames
    if kind == "ending":
        return [1 / 15 if 579 <= f < 2079 else 0.125 for f in range(frames)]
    return [0.125] * frames


def wait_lateness(trace, kind):
    """Milliseconds by which each frame's wait ended after the first
    millisecond its condition held, from the player's trace: the reading the
    frame's hold started from (the last one before its blit), the first
    reading of its wait (the first after the blit) and the reading the wait
    ended on, put through the player's own arithmetic. A spinning loop would
    give 0 for every frame on an idle machine."""
    events = movie.read_trace(trace)
    reads = [ms for ms, what in events if what == "read"]
    if not reads:
        return []
    base = reads[0]

    def seconds(ms):
        return float((ms - base) & 0xFFFFFFFF) * MS

    blit_at = [i for i, (_, what) in enumerate(events) if what == "blit"]
    ds = durations(kind, len(blit_at))
    late = []
    last_read = None  # the last "read" before the blit at hand
    scanned = 0
    for k, i in enumerate(blit_at):
        for ms, what in events[scanned:i]:
            if what == "read":
                last_read = ms
        scanned = i
        end = blit_at[k + 1] if k + 1 < len(blit_at) else len(events)
        after = [(ms, what) for ms, what in events[i + 1:end] if what in ("read", "wait")]
        if last_read is None or not after or after[0][1] != "read":
            continue
        first = after[0][0]
        waited = [ms for ms, what in after if what == "wait"]
        ended = waited[0] if waited else first
        if not waited and k + 1 == len(blit_at):
            continue  # the last frame's wait ends with the process
        start = f32(seconds(last_read))
        d = f32(ds[k])
        held = first
        while seconds(held) - start < d:
            held += 1
        late.append(ended - held)
    return late


def wake_floor(anchor, seconds):
    """CPU over wall time of a thread that only wakes each millisecond."""
    if not os.path.exists(anchor):
        return None
    out = subprocess.run([anchor, str(seconds)], capture_output=True, text=True,
                         timeout=seconds + 30).stdout.split()
    return float(out[0]) / float(out[1]) if len(out) >= 2 else None


def summary(values, scale=1.0, digits=1):
    if not values:
        return "-"
    return "/".join(f"{v * scale:.{digits}f}" for v in (min(values), statistics.median(values),
                                                        max(values)))


def shows_picture(x):
    """Whether the player's window exists and shows anything but white, from a
    raw xwd dump (read directly: converting it would cost more than the poll
    interval)."""
    data = subprocess.run(["xwd", "-silent", "-name", "VELDRIN"], env=x.env, capture_output=True,
                          timeout=10).stdout
    if len(data) < 100:
        return False
    header = struct.unpack(">25I", data[:100])
    header_size, ncolors, bits_per_pixel = header[0], header[19], header[11]
    pixels = data[header_size + 12 * ncolors:]
    if bits_per_pixel != 32:
        return any(b != 255 for b in pixels)
    words = struct.unpack(f">{len(pixels) // 4}I", pixels[:len(pixels) // 4 * 4])
    return any((w & 0xFFFFFF) != 0xFFFFFF for w in words)


def first_picture_time(x, started):
    """Seconds from the start until the window shows its first picture."""
    while time.monotonic() - started < 10:
        if shows_picture(x):
            return time.monotonic() - started
    return None


def startup_times(x, player, anchor, movie_path, runs):
    """Seconds to the first picture on screen, alternately for the player and
    the anchor program, `runs` times each."""
    times = {"player": [], "anchor": []}
    for _ in range(runs):
        for name, argv in (("player", [player, movie_path]), ("anchor", [anchor, "256", "112"])):
            started = time.monotonic()
            proc = x.run_bg(argv, env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "/dev/null"})
            first = first_picture_time(x, started)
            proc.kill()
            finish(proc, 10)
            if first is not None:
                times[name].append(first)
    return times


def main():
    args = parse_args()
    quick = "--quick" in sys.argv
    player = os.path.join(args.build, "veldrin")
    anchor = os.path.join(args.build, "bench", "anchors", "bench_sdl_anchor")
    if "--anchor" in sys.argv:
        anchor = sys.argv[sys.argv.index("--anchor") + 1]
    cases = (("opening", 80 if quick else 240), ("ending", 40 if quick else 660),
             ("lms", 80 if quick else 480))
    if "--frames" in sys.argv:
        # A share as small as 0.1% of frames needs thousands of them to show.
        count = int(sys.argv[sys.argv.index("--frames") + 1])
        cases = tuple((kind, count) for kind, _ in cases)
    if "--startup-only" in sys.argv:
        cases = ()
    floor = None
    if cases:
        floor = wake_floor(os.path.join(args.build, "bench", "anchors", "bench_wake_anchor"),
                           3 if quick else 10)
        if floor is not None:
            print(f"floor: a thread that only wakes each millisecond takes {100 * floor:.2f}% "
                  "cpu/wall here")
    print(f"{'kind':8} {'frames':>6} {'expected s':>10} {'played s':>9} {'ratio':>9} "
          f"{'first frame ms':>14} {'cpu s':>6} {'cpu/wall':>8} {'late>1ms':>8} "
          f"{'late ms min/med/max':>19} {'cpu/floor':>9}")
    with Display() as x:
        for kind, frames in cases:
            tmp = tempfile.mkdtemp(prefix="veldrin-pacing-")
            try:
                path = movie.make_sample(args.build, kind, frames, tmp)
                expected = held_ms(durations(kind, frames)) / 1000
                trace = os.path.join(tmp, "trace")
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                started = time.monotonic()
                proc = x.run_bg([player, path], env={"SDL_AUDIODRIVER": "disk",
                                                     "SDL_DISKAUDIOFILE": os.path.join(tmp, "s.raw"),
                                                     "VELDRIN_TRACE": trace})
                first = first_picture_time(x, started)
                shown = started + first if first is not None else None
                code, _ = finish(proc, expected + 30)
                ended = time.monotonic()
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                played = ended - shown if shown else float("nan")
                ratio = played / expected
                first_ms = f"{first * 1000:.0f}" if first is not None else "-"
                late = wait_lateness(trace, kind)
                over = sum(1 for v in late if v > 1)
                late_share = f"{100 * over / len(late):.2f}%" if late else "-"
                print(f"{kind:8} {frames:6d} {expected:10.3f} {played:9.3f} {ratio:9.5f} "
                      f"{first_ms:>14} {cpu:6.2f} {100 * cpu / (ended - started):7.2f}% "
                      f"{late_share:>8} {summary(late, digits=0):>19} "
                      f"{(cpu / (ended - started)) / floor if floor else float('nan'):9.2f}"
                      + ("" if code == 0 else f"  exit {code}"))
                sys.stdout.flush()
            finally:
                shutil.rmtree(tmp, ignore_errors=True)
        if cases:
            print("played s: from the first frame on screen to the end of the process; "
                  "expected s: the frames' hold times on a millisecond clock; cpu/wall: user + "
                  "sys over the process's whole run; late: ms by which a frame's wait ended after "
                  "the first millisecond its condition held, on the player's clock (its trace); "
                  "cpu/floor: cpu/wall over the floor's")
        if not os.path.exists(anchor):
            print(f"start-up: no anchor program at {anchor}")
            return
        runs = 5 if quick else 20
        tmp = tempfile.mkdtemp(prefix="veldrin-pacing-")
        try:
            path = movie.make_sample(args.build, "opening", 16, tmp)
            times = startup_times(x, player, anchor, path, runs)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"start-up, {runs} runs each, alternately: ms to the first picture on screen, "
              "min/median/max")
        for name in ("player", "anchor"):
            print(f"  {name:7} {summary(times[name], 1000):>20}")
        if times["player"] and times["anchor"]:
            print(f"  ratio of the medians: "
                  f"{statistics.median(times['player']) / statistics.median(times['anchor']):.2f}")


main()
