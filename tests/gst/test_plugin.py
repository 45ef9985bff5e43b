"""The GStreamer plugin against veldrin-tool: gst-discoverer-1.0 reports
what info says, playbin through appsinks gives the export's frames, start
times and sound exactly (the ending across its switch to small frames and
back), two pipelines in one process each give their own movie, and damaged
movies end in an error message or a clean end, never a crash or a hang.

    /usr/bin/python3 tests/gst/test_plugin.py --build BUILD --source SOURCE
"""
import os
import re
import sys
import tempfile

import gstmovie
from gstmovie import Checks, Export, Played, compare_play, movie, parse_args, run, uri

args = parse_args()
checks = Checks()
scratch = tempfile.TemporaryDirectory()
env = gstmovie.plugin_env(args.build, scratch.name)
Gst = gstmovie.use_plugin(args.build, scratch.name)

movies = {}
exports = {}
for kind in ("opening", "ending", "lms"):
    folder = os.path.join(scratch.name, kind)
    os.makedirs(folder)
    movies[kind] = movie.make_sample(args.build, kind, gstmovie.FRAMES[kind], folder)
    exports[kind] = Export(args.build, movies[kind], folder)


def discover(path):
    r = run(["gst-discoverer-1.0", "-v", path], env=env)
    return r.returncode, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")


for kind, path in movies.items():
    info = exports[kind].info
    code, text = discover(path)
    videos = re.findall(r"(?m)^\s*video #\d+:", text)
    audios = re.findall(r"(?m)^\s*audio #\d+:", text)
    checks.check(code == 0 and len(videos) == 1 and len(audios) == 1,
                 f"{kind}: the discoverer finds one video and one audio stream")
    m = re.search(r"Duration: (\d+):(\d+):(\d+)\.(\d{9})", text)
    ns = None
    if m:
        h, mi, s, frac = m.groups()
        ns = ((int(h) * 60 + int(mi)) * 60 + int(s)) * 10**9 + int(frac)
    checks.check(ns == info["duration_ms"] * 10**6,
                 f"{kind}: duration {ns} ns is info's {info['duration_ms']} ms")
    w, h = movie.PICTURE_SIZES[kind]
    checks.check(f"Width: {w}" in text and f"Height: {h}" in text,
                 f"{kind}: the picture is {w} x {h}")
    checks.check(f"Sample rate: {info['sample_rate']}" in text and "Channels: 1" in text,
                 f"{kind}: the sound is mono at {info['sample_rate']} Hz")
    mime = "video/x-veldrin-lms" if kind == "lms" else "video/x-veldrin-stm"
    checks.check(f"container #0: {mime}" in text, f"{kind}: typed as {mime}")

# Each kind through playbin, with no pipeline written by hand.
for kind, path in movies.items():
    played = Played(Gst, uri(path))
    played.start()
    msg = played.wait()
    played.stop()
    compare_play(checks, kind, played, exports[kind], msg, Gst)

# Two pipelines at once in one process, two movies: each its own.
pair = [Played(Gst, uri(movies["opening"])), Played(Gst, uri(movies["lms"]))]
for p in pair:
    p.start()
msgs = [p.wait() for p in pair]
for p in pair:
    p.stop()
compare_play(checks, "opening beside lms", pair[0], exports["opening"], msgs[0], Gst)
compare_play(checks, "lms beside opening", pair[1], exports["lms"], msgs[1], Gst)

# A thumbnail made by GStreamer alone: the first picture as a PNG.
png = os.path.join(scratch.name, "gst-thumbnail.png")
r = run(["gst-launch-1.0", "-q", "uridecodebin", "uri=" + uri(movies["opening"]), "!",
         "videoconvert", "!", "pngenc", "snapshot=true", "!", "filesink", "location=" + png],
        env=env)
# (pngenc may let a second picture through before its end reaches the file.)
got = run(["ffmpeg", "-v", "error", "-i", png, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
           "rgb24", "-"]).stdout
checks.check(r.returncode == 0 and got == exports["opening"].frames[0],
             "GStreamer's pngenc makes a PNG of the movie's first frame")

# Damaged movies, each played by an application of its own (play_to_end.py):
# an error on the bus (exit 1) or a clean end (exit 0), never a signal or a
# hang.
bad = os.path.join(scratch.name, "bad")
os.makedirs(bad)
with open(movies["opening"], "rb") as f:
    whole = f.read()
rng = __import__("random").Random(27)


def case(name, folder_name, data=None, size=None):
    folder = os.path.join(bad, name)
    os.makedirs(folder)
    path = os.path.join(folder, folder_name)
    with open(path, "wb") as f:
        if data is not None:
            f.write(data)
        if size is not None:
            f.truncate(size)
    return path


CASES = [
    # name, file, expected: "end", "error" or either, text the error says
    ("cut mid-record", case("cut", "opn.stm", whole[:len(whole) // 2 + 777]), "end", None),
    ("cut in the first read", case("cut-first", "goodend.stm", whole[:1000]), "either", None),
    ("junk", case("junk", "live2.lms", bytes(rng.getrandbits(8) for _ in range(300000))),
     "end", None),
    # Type finding itself refuses an empty stream.
    ("empty", case("empty", "badend.stm", b""), "error", "no data"),
    ("sparse past 2^31", case("sparse", "opn.stm", size=2**31 + 4096), "error",
     "File Cannot Be Opened"),
    ("a name the player does not know", case("name", "movie.stm", whole), "error",
     "not named like a movie"),
]
for name, path, expected, says in CASES:
    r = run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "play_to_end.py"), uri(path)], env=env)
    out = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
    outcome = {0: "end", 1: "error"}.get(r.returncode, f"exit {r.returncode}")
    ok = outcome == expected or (expected == "either" and outcome in ("end", "error"))
    if outcome == "error":
        ok = ok and (says is None or says in out) and len(re.findall(r"ERROR: from element \S*VeldrinDemux", out)) <= 1
    checks.check(ok, f"damaged, {name}: {outcome}" +
                 ("" if outcome != "error" else ": " + out.strip().splitlines()[-1][:200]
                  if out.strip() else ""))

scratch.cleanup()
checks.done()
