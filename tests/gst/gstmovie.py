"""Shared by the plugin's tests: the build's plugin in a registry of its
own, sample movies, their exports, and playbin through appsinks.

Import-only; runs under Debian's /usr/bin/python3 with its GStreamer
bindings (python3-gst-1.0).
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import threading
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import movie  # noqa: E402
from xenv import Checks, parse_args  # noqa: E402,F401

RATES = {"opening": 32000, "ending": 32000, "lms": 11000}
# Long enough for each kind's cases: the ending's switch to small frames at
# 579 and its return at 2079.
FRAMES = {"opening": 40, "ending": 2100, "lms": 60}
# A hang guard, not a measure: a test that needs it has failed.
HANG_S = 300


def plugin_env(build, scratch):
    """The environment that loads the build's plugin, and only through a
    registry of the test's own."""
    env = dict(os.environ)
    env["GST_PLUGIN_PATH"] = os.path.join(build, "gst")
    env["GST_REGISTRY"] = os.path.join(scratch, "registry.bin")
    env.pop("GST_PLUGIN_PATH_1_0", None)
    return env


def use_plugin(build, scratch):
    """Loads GStreamer in this process with the build's plugin."""
    os.environ.update(plugin_env(build, scratch))
    import gi
    gi.require_version("Gst", "1.0")
    gi.require_version("GstApp", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    return Gst


def run(argv, **kw):
    return subprocess.run([str(a) for a in argv], capture_output=True, timeout=HANG_S, **kw)


class Export:
    """veldrin-tool export's folder of a movie: each frame's RGB and start in
    ms, the end, and the soundtrack."""

    def __init__(self, build, path, folder):
        tool = os.path.join(build, "veldrin-tool")
        out = os.path.join(folder, "export") + "/"
        r = run([tool, "export", path, "-o", out, "-y"])
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode())
        with open(os.path.join(out, "timestamps.txt")) as f:
            self.starts = [int(line) for line in f if not line.startswith("#")]
        with wave.open(os.path.join(out, "soundtrack.wav"), "rb") as w:
            self.rate = w.getframerate()
            self.samples = array.array("h")
            self.samples.frombytes(w.readframes(w.getnframes()))
        decoded = run(["ffmpeg", "-v", "error", "-i", os.path.join(out, "frame-%06d.png"),
                       "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
        if decoded.returncode != 0:
            raise RuntimeError(decoded.stderr.decode())
        info = run([tool, "info", path, "--json"])
        import json
        self.info = json.loads(info.stdout)
        self.width, self.height = movie.PICTURE_SIZES[self.info["kind"]]
        size = self.width * self.height * 3
        data = decoded.stdout
        self.frames = [data[i:i + size] for i in range(0, len(data), size)]

    def frame_at(self, ms):
        """The frame the player shows at ms."""
        i = 0
        while i + 1 < len(self.starts) and self.starts[i + 1] <= ms:
            i += 1
        return i


class Played:
    """What playbin gives two appsinks: (pts, duration, bytes) of each video
    buffer, and each audio buffer's pts and samples."""

    def __init__(self, Gst, uri):
        self.Gst = Gst
        self.video = []
        self.audio = []
        self.lock = threading.Lock()
        self.pipeline = Gst.ElementFactory.make("playbin")
        self.pipeline.set_property("uri", uri)
        self.pipeline.set_property("video-sink", self._sink(
            "video/x-raw,format=RGB", self._on_video))
        self.pipeline.set_property("audio-sink", self._sink(
            "audio/x-raw,format=S16LE,channels=1,layout=interleaved", self._on_audio))

    def _sink(self, caps, handler):
        sink = self.Gst.ElementFactory.make("appsink")
        sink.set_property("caps", self.Gst.Caps.from_string(caps))
        sink.set_property("sync", False)
        sink.set_property("emit-signals", True)
        sink.connect("new-sample", handler)
        sink.connect("new-preroll", lambda s: self.Gst.FlowReturn.OK)
        return sink

    def _take(self, sink):
        sample = sink.emit("pull-sample")
        buf = sample.get_buffer()
        ok, info = buf.map(self.Gst.MapFlags.READ)
        data = bytes(info.data)
        buf.unmap(info)
        return buf.pts, buf.duration, data

    def _on_video(self, sink):
        item = self._take(sink)
        with self.lock:
            self.video.append(item)
        return self.Gst.FlowReturn.OK

    def _on_audio(self, sink):
        item = self._take(sink)
        with self.lock:
            self.audio.append(item)
        return self.Gst.FlowReturn.OK

    def start(self, state=None):
        self.pipeline.set_state(state or self.Gst.State.PLAYING)

    def wait(self, states=None):
        """The message that ended the run: EOS or ERROR (or None on a hang)."""
        Gst = self.Gst
        bus = self.pipeline.get_bus()
        msg = bus.timed_pop_filtered(HANG_S * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
        return msg

    def preroll(self):
        Gst = self.Gst
        self.pipeline.set_state(Gst.State.PAUSED)
        ret, _, _ = self.pipeline.get_state(HANG_S * Gst.SECOND)
        return ret

    def stop(self):
        self.pipeline.set_state(self.Gst.State.NULL)

    def samples(self):
        out = array.array("h")
        for _, _, data in self.audio:
            out.frombytes(data)
        return out


def uri(path):
    import pathlib
    return pathlib.Path(path).absolute().as_uri()


def sample_at(ns, rate):
    """The first sample played at or after ns."""
    return -(-ns * rate // 1_000_000_000)


def compare_play(checks, name, played, export, msg, Gst):
    checks.check(msg is not None and msg.type == Gst.MessageType.EOS,
                 f"{name}: playbin plays to its end")
    got = [data for _, _, data in played.video]
    first = next((i for i in range(max(len(got), len(export.frames)))
                  if i >= len(got) or i >= len(export.frames) or got[i] != export.frames[i]), None)
    checks.check(first is None, f"{name}: {len(got)} frames equal the export's {len(export.frames)}"
                 + ("" if first is None else f" (first difference at frame {first})"))
    pts = [p // Gst.MSECOND for p, _, _ in played.video]
    exact = all(p % Gst.MSECOND == 0 for p, _, _ in played.video)
    checks.check(exact and pts == export.starts, f"{name}: every frame's pts is the export's")
    ends = [(p + d) // Gst.MSECOND for p, d, _ in played.video]
    checks.check(ends == export.starts[1:] + [export.info["duration_ms"]],
                 f"{name}: each frame lasts until the next one starts, the last until the end")
    samples = played.samples()
    checks.check(samples == export.samples,
                 f"{name}: the sound equals the export's WAV sample for sample "
                 f"({len(samples)} of {len(export.samples)})")
    contiguous = all(played.audio[i][0] == played.audio[i - 1][0] + played.audio[i - 1][1]
                     for i in range(1, len(played.audio)))
    checks.check(bool(played.audio) and played.audio[0][0] == 0 and contiguous,
                 f"{name}: audio buffers start at 0 and follow each other without a gap")
