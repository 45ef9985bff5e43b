"""Pacing of the page: plays a 16-second generated opening in headless
Chromium on the page's test build and prints how long it took on the page's
own clock (performance.now, real time) against the clock arithmetic
(veldrin-tool info, the player on a machine of infinite speed), how many
frames started on the very millisecond their wait first held, and how late
the others were.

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

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import browser  # noqa: E402
import page_trace  # noqa: E402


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
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="veldrin-bench-web-")
    path = os.path.join(folder, "opn.stm")
    tool = os.path.join(args.build, "veldrin-tool")
    subprocess.run([tool, "sample", "opening", path, "--frames", "128"], check=True)
    info = json.loads(subprocess.run([tool, "info", path, "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    arithmetic = info["duration_ms"]
    deviations, on_time, lateness, walls = [], [], [], []
    with browser.Page(args.web) as page:
        for run in range(args.runs):
            began = time.monotonic()
            page.open_file(path)
            page.wait_for("return window.veldrinPage.ended !== null")
            walls.append(time.monotonic() - began)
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
                  f"millisecond {on_time[-1]:.1f}%, latest {lateness[-1]} ms late", flush=True)

    def mmm(values, fmt):
        return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values),
                                                  max(values)))

    print(f"16-second opening, {args.runs} runs, min / median / max:")
    print(f"  deviation from the clock arithmetic (goal within 1%): {mmm(deviations, '{:+.2f}%')}")
    print(f"  waits ending on the first millisecond they hold: {mmm(on_time, '{:.1f}%')}")
    print(f"  latest wait end: {mmm(lateness, '{} ms')}")
    print(f"  from the pick to the end, as the test driver saw it: {mmm(walls, '{:.2f} s')}")


if __name__ == "__main__":
    main()
