"""Start-up of veldrin-tool's commands that need no FFmpeg, each beside the
same anchor in the same run: a plain C++ program linking only what list
links (bench_startup_anchor), listing the same image's root. Min/median/max
milliseconds over the runs, tool and anchor alternating; the goal is the
ratio of the medians."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--runs", type=int, default=40)
args = parser.parse_args()
tool = os.path.join(args.build, "veldrin-tool")
anchor = os.path.join(args.build, "bench", "anchors", "bench_startup_anchor")
GOAL = 3.0


def timed(argv):
    start = time.perf_counter()
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}\n{r.stderr.decode(errors='replace')}")
    return took * 1000


def spread(values):
    return f"{min(values):6.1f} / {statistics.median(values):6.1f} / {max(values):6.1f} ms"


tmp = tempfile.mkdtemp(prefix="veldrin-bench-startup-")
try:
    disc = os.path.join(tmp, "disc", "FMV")
    os.makedirs(disc)
    movie = os.path.join(disc, "OPN.STM")
    subprocess.run([tool, "sample", "opening", movie, "--frames", "80"], check=True,
                   stdout=subprocess.DEVNULL)
    image = os.path.join(tmp, "game.iso")
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "--norock", "-o", image,
                    os.path.dirname(disc)], check=True, stderr=subprocess.DEVNULL)
    print(f"{args.runs} runs each; anchor: bench_startup_anchor {os.path.basename(image)}")
    print(f"{'command':<22} {'veldrin-tool min/median/max':>30} {'anchor min/median/max':>30}"
          f" {'ratio':>6} {'goal':>5}")
    cases = [
        ("--help", [tool, "--help"]),
        ("list IMAGE", [tool, "list", image]),
        ("info MOVIE", [tool, "info", movie]),
        ("walk opening", [tool, "walk", "opening", "--frames", "8"]),
        ("export --help", [tool, "export", "--help"]),
    ]
    for name, argv in cases:
        ours, theirs = [], []
        for _ in range(args.runs):
            ours.append(timed(argv))
            theirs.append(timed([anchor, image]))
        ratio = statistics.median(ours) / statistics.median(theirs)
        met = "ok" if ratio <= GOAL else "MISSED"
        print(f"{name:<22} {spread(ours):>30} {spread(theirs):>30} {ratio:6.2f} {GOAL:5.1f} {met}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
