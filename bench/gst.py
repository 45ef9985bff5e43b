"""The GStreamer plugin's speed, against veldrin-tool in the same run.

Decoding: a 5,000-frame LMS movie and a 1,040-frame opening through
uridecodebin into fakesinks (as fast as they go), against veldrin-tool
export of the same movie to a WAV; goal: the plugin at least as fast
(ratio <= 1). Seeking: flushing accurate seeks to times spread over the
5,000-frame movie, each timed from the seek until the pipeline has
prerolled the new frame; goal: under 250 ms each. Figures are min / median
/ max of the runs; ratios are to the anchor measured in this same run.

    /usr/bin/python3 bench/gst.py --build BUILD
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--runs", type=int, default=5)
args = parser.parse_args()
tool = os.path.join(args.build, "veldrin-tool")
scratch = tempfile.TemporaryDirectory()
os.environ["GST_PLUGIN_PATH"] = os.path.join(args.build, "gst")
os.environ["GST_REGISTRY"] = os.path.join(scratch.name, "registry.bin")

import gi  # noqa: E402

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)


def figures(values):
    return min(values), statistics.median(values), max(values)


def show(name, values, unit="s", scale=1.0):
    lo, mid, hi = figures(values)
    print(f"{name:34s} {lo * scale:8.3f} / {mid * scale:8.3f} / {hi * scale:8.3f} {unit}")


def export_wav(path):
    out = os.path.join(scratch.name, "out.wav")
    start = time.perf_counter()
    subprocess.run([tool, "export", path, "-o", out, "-y"], check=True, capture_output=True)
    return time.perf_counter() - start


def pipeline(path):
    p = Gst.parse_launch(
        f"uridecodebin uri=file://{path} name=d "
        "d. ! queue ! fakesink sync=false d. ! queue ! fakesink sync=false")
    return p


def plugin_play(path):
    p = pipeline(path)
    start = time.perf_counter()
    p.set_state(Gst.State.PLAYING)
    msg = p.get_bus().timed_pop_filtered(600 * Gst.SECOND,
                                         Gst.MessageType.EOS | Gst.MessageType.ERROR)
    took = time.perf_counter() - start
    p.set_state(Gst.State.NULL)
    if msg is None or msg.type != Gst.MessageType.EOS:
        sys.exit(f"the plugin did not play {path} to its end")
    return took


movies = {}
for kind, name, frames in (("lms", "live1.lms", 5000), ("opening", "opn.stm", 1040)):
    folder = os.path.join(scratch.name, kind)
    os.makedirs(folder)
    movies[kind] = os.path.join(folder, name)
    subprocess.run([tool, "sample", kind, movies[kind], "--frames", str(frames)], check=True)

print(f"{'':34s} {'min':>8s} / {'median':>8s} / {'max':>8s}")
for kind, path in movies.items():
    anchor = [export_wav(path) for _ in range(args.runs)]
    plugin = [plugin_play(path) for _ in range(args.runs)]
    show(f"{kind}: veldrin-tool export .wav", anchor)
    show(f"{kind}: plugin to fakesink", plugin)
    ratio = statistics.median(plugin) / statistics.median(anchor)
    print(f"{kind}: plugin / export, medians      {ratio:8.2f}  (goal <= 1)")

# Seeks in the 5,000-frame movie.
path = movies["lms"]
p = pipeline(path)
p.set_state(Gst.State.PAUSED)
p.get_state(600 * Gst.SECOND)
ok, duration = p.query_duration(Gst.Format.TIME)
seeks = []
for run in range(args.runs):
    for fraction in (0.05, 0.25, 0.5, 0.75, 0.99):
        target = int(duration * fraction) + run * 7 * Gst.MSECOND
        start = time.perf_counter()
        p.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE, target)
        p.get_state(600 * Gst.SECOND)
        seeks.append(time.perf_counter() - start)
p.set_state(Gst.State.NULL)
show("lms 5000 frames: a seek", seeks, "ms", 1000)
anchor = statistics.median(export_wav(path) for _ in range(args.runs))
print(f"lms: median seek / export .wav       {statistics.median(seeks) / anchor:8.2f}"
      f"  (goal: under 250 ms)")
scratch.cleanup()
