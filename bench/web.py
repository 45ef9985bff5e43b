"""Pacing and cost of the page: plays a 16-second generated opening in
headless Chromium on the page's test build and prints how long it took on the
page's own clock (performance.now, real time) against the clock arithmetic
(veldrin-tool info, the player on a machine of infinite speed), how many
frames started on the very millisecond their wait first held, and how late
the others were; then the CPU time the browser spent per second of playing,
beside the desktop player's on the same movie in the same run (under a
private X server with SDL's disk sound driver), as a ratio to it, and beside
a page that does nothing but play a sound (the floor of any page with sound
in this browser). Last, the memory: a 100 MB movie replaced by itself ten
times, each after its second picture, with the JavaScript heap (after a full
collection) and the renderers' resident memory after each.

usage: python3 bench/web.py --build BUILD --web PAGE [--runs N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import resource

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import browser  # noqa: E402
import page_trace  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from xenv import Display, finish  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """The pids under `pid` (the driver's Chromium and its helper processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def browser_cpu(page):
    """CPU seconds so far of the browser's processes: (all, the renderers)."""
    total = renderer = 0.0
    for pid in descendants(page.driver.service.process.pid):
        try:
            stat = open(f"/proc/{pid}/stat").read()
            command = open(f"/proc/{pid}/cmdline").read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        seconds = (int(fields[11]) + int(fields[12])) / TICK
        if "chromedriver" in command:
            continue
        total += seconds
        if "--type=renderer" in command:
            renderer += seconds
    return total, renderer


def renderer_rss(page):
    """Resident MB of the browser's renderer processes."""
    total = 0
    for pid in descendants(page.driver.service.process.pid):
        try:
            if "--type=renderer" not in open(f"/proc/{pid}/cmdline").read():
                continue
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def heap_mb(page):
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    return page.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"] / (1 << 20)


SOUND_ONLY = """
const done = arguments[arguments.length - 1];
const context = new AudioContext({sampleRate: 32000});
const buffer = context.createBuffer(1, 32000, 32000);
const data = buffer.getChannelData(0);
for (let i = 0; i < data.length; i++) data[i] = 0.3 * Math.sin(i / 10);
const source = context.createBufferSource();
source.buffer = buffer;
source.loop = true;
source.connect(context.destination);
source.start();
setTimeout(() => { source.stop(); context.close().then(() => done(1)); }, arguments[0] * 1000);
"""


def desktop_cpu(build, path):
    """CPU seconds per second of the desktop player playing the movie."""
    with Display() as x:
        folder = tempfile.mkdtemp(prefix="veldrin-bench-web-sdl-")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        began = time.monotonic()
        proc = x.run_bg([os.path.join(build, "veldrin"), path],
                        env={"SDL_AUDIODRIVER": "disk",
                             "SDL_DISKAUDIOFILE": os.path.join(folder, "sound.raw")})
        code, _ = finish(proc, 120)
        wall = time.monotonic() - began
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if code != 0:
        print(f"the desktop player ended with {code}")
    return cpu / wall


def first_holding_ms(start, base, seconds):
    ms = start
    while not page_trace.wait_holds(ms, start, base, seconds):
        ms += 1
    return ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--memory", action="store_true", help="also the memory after replacements")
    parser.add_argument("--plain-host", action="store_true",
                        help="serve without the cross-origin isolation headers")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="veldrin-bench-web-")
    path = os.path.join(folder, "opn.stm")
    tool = os.path.join(args.build, "veldrin-tool")
    subprocess.run([tool, "sample", "opening", path, "--frames", "128"], check=True)
    info = json.loads(subprocess.run([tool, "info", path, "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    arithmetic = info["duration_ms"]
    deviations, on_time, lateness, walls = [], [], [], []
    desktop = [desktop_cpu(args.build, path)]
    cpu_all, cpu_renderer = [], []
    with browser.Page(args.web, isolated=not args.plain_host) as page:
        for run in range(args.runs):
            began = time.monotonic()
            cpu_before = browser_cpu(page)
            page.open_file(path)
            page.wait_for("return window.veldrinPage.ended !== null")
            walls.append(time.monotonic() - began)
            cpu_after = browser_cpu(page)
            cpu_all.append((cpu_after[0] - cpu_before[0]) / walls[-1])
            cpu_renderer.append((cpu_after[1] - cpu_before[1]) / walls[-1])
            trace = browser.trace(page)
            base, frames = page_trace.frames(trace)
            end = [e[1] for e in trace if e[0] == "r"][-1]
            took = end - base
            deviations.append(100.0 * (took - arithmetic) / arithmetic)
            hits, late = 0, []
            for frame in frames:
                if not frame["wait"]:
                    continue
                due = first_holding_ms(frame["start"], base, 0.125)
                delay = frame["wait"][-1] - due
                hits += delay == 0
                late.append(delay)
            on_time.append(100.0 * hits / len(frames))
            lateness.append(max(late))
            print(f"run {run + 1}: {took} ms on the page's clock for {arithmetic} ms of "
                  f"arithmetic ({deviations[-1]:+.2f}%); waits ending on their first "
                  f"millisecond {on_time[-1]:.1f}%, latest {lateness[-1]} ms late; CPU "
                  f"{cpu_all[-1]:.3f} s/s (renderer {cpu_renderer[-1]:.3f})", flush=True)
        began = time.monotonic()
        cpu_before = browser_cpu(page)
        page.driver.execute_async_script(SOUND_ONLY, 8)
        wall = time.monotonic() - began
        cpu_after = browser_cpu(page)
        sound_only = ((cpu_after[0] - cpu_before[0]) / wall, (cpu_after[1] - cpu_before[1]) / wall)
        way = [m for m in page.console() if "the waits sleep in" in m]
        print("the page: " + (way[-1].split('"')[-2] if way else "(no sleeping way said)"))
    desktop.append(desktop_cpu(args.build, path))

    def mmm(values, fmt):
        return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values),
                                                  max(values)))

    print(f"16-second opening, {args.runs} runs, min / median / max:")
    print(f"  deviation from the clock arithmetic (goal within 1%): {mmm(deviations, '{:+.2f}%')}")
    print(f"  waits ending on the first millisecond they hold: {mmm(on_time, '{:.1f}%')}")
    print(f"  latest wait end: {mmm(lateness, '{} ms')}")
    print(f"  from the pick to the end, as the test driver saw it: {mmm(walls, '{:.2f} s')}")
    anchor = statistics.mean(desktop)
    print(f"  desktop player's CPU per second of playing, before and after the page: "
          f"{desktop[0]:.4f}, {desktop[1]:.4f} s/s (anchor: their mean)")
    print(f"  the browser's CPU per second of playing, all its processes: "
          f"{mmm(cpu_all, '{:.4f}')} s/s, {mmm([c / anchor for c in cpu_all], '{:.2f}')}x "
          f"the desktop player's (goal at most 2x)")
    print(f"  its renderer alone: {mmm(cpu_renderer, '{:.4f}')} s/s, "
          f"{mmm([c / anchor for c in cpu_renderer], '{:.2f}')}x the desktop player's")
    print(f"  a page that only plays a sound: {sound_only[0]:.4f} s/s "
          f"({sound_only[0] / anchor:.2f}x), its renderer {sound_only[1]:.4f} s/s "
          f"({sound_only[1] / anchor:.2f}x)")
    if args.memory:
        memory(args, folder, tool)


def memory(args, folder, tool):
    big = os.path.join(folder, "big", "opn.stm")
    os.makedirs(os.path.dirname(big))
    frames = 5400  # about 100 MB
    subprocess.run([tool, "sample", "opening", big, "--frames", str(frames)], check=True,
                   capture_output=True)
    size = os.path.getsize(big) / 1e6
    heaps, rss = [], []
    with browser.Page(args.web, isolated=not args.plain_host) as page:
        for _ in range(11):
            page.open_file(big)
            page.wait_for("return document.querySelector('#screen canvas') &&"
                          " (window.veldrinPage.player.veldrinTrace || [])"
                          ".filter(e => e[0] === 'f').length >= 2")
            heaps.append(heap_mb(page))
            rss.append(renderer_rss(page))
    print(f"memory: a {size:.0f} MB movie picked eleven times, each replacing the one before "
          f"after its second picture")
    print("  JavaScript heap after a full collection, MB: " + " ".join(f"{h:.1f}" for h in heaps))
    print("  renderers' resident memory, MB: " + " ".join(f"{r:.0f}" for r in rss))
    print(f"  after ten replacements against after the first: heap {heaps[-1] / heaps[0]:.2f}x, "
          f"resident {rss[-1] / rss[0]:.2f}x (goal within 1.10x)")


if __name__ == "__main__":
    main()
