"""Seeks in the plugin: duration queries answer the movie's duration, and a
seek to any time (flushing; accurate, key-unit or neither) resumes with the
frame the player shows at that time, at its own start, and the sound from
the first sample played at or after it, each equal to veldrin-tool export's
from there to the end. The targets cross the ending's switch to small
frames and its return. Then gst-play-1.0 plays a movie to its end under
Xvfb.

    /usr/bin/python3 tests/gst/test_seek.py --build BUILD --source SOURCE
"""
import os
import tempfile

import gstmovie
from gstmovie import Checks, Export, Played, movie, parse_args, run, sample_at, uri

args = parse_args()
checks = Checks()
scratch = tempfile.TemporaryDirectory()
env = gstmovie.plugin_env(args.build, scratch.name)
Gst = gstmovie.use_plugin(args.build, scratch.name)
MS = 1_000_000

movies, exports = {}, {}
for kind in ("ending", "lms"):
    folder = os.path.join(scratch.name, kind)
    os.makedirs(folder)
    movies[kind] = movie.make_sample(args.build, kind, gstmovie.FRAMES[kind], folder)
    exports[kind] = Export(args.build, movies[kind], folder)

F = Gst.SeekFlags
FLAGS = {"accurate": F.FLUSH | F.ACCURATE, "key-unit": F.FLUSH | F.KEY_UNIT, "plain": F.FLUSH}
e = exports["ending"].starts
l = exports["lms"].starts
end_ms = exports["ending"].info["duration_ms"]
TARGETS = [
    # kind, target in ns, flags
    ("ending", 0, "accurate"),
    ("ending", 5_000 * MS + 300_001, "accurate"),        # inside a frame, between samples
    ("ending", e[100] * MS, "key-unit"),                   # on a frame's start
    ("ending", e[579] * MS - 1, "accurate"),               # the last full-size frame's end
    ("ending", e[579] * MS, "key-unit"),                   # the first small frame
    ("ending", (e[1200] + 20) * MS + 7, "plain"),          # inside the small section
    ("ending", e[2079] * MS + 1, "accurate"),              # back to full size
    ("ending", (end_ms - 1) * MS, "key-unit"),             # the last millisecond
    ("lms", 1, "accurate"),
    ("lms", l[30] * MS - 1, "key-unit"),
    ("lms", (l[45] + 31) * MS + 999_999, "plain"),
]

for kind, target, how in TARGETS:
    export = exports[kind]
    name = f"{kind} seek {how} to {target} ns"
    played = Played(Gst, uri(movies[kind]))
    played.preroll()
    ok, duration = played.pipeline.query_duration(Gst.Format.TIME)
    if target == 0:
        checks.check(ok and duration == export.info["duration_ms"] * MS,
                     f"{kind}: the duration query answers {export.info['duration_ms']} ms")
    seeked = played.pipeline.seek_simple(Gst.Format.TIME, FLAGS[how], target)
    played.pipeline.get_state(gstmovie.HANG_S * Gst.SECOND)
    with played.lock:
        played.video.clear()
        played.audio.clear()
    played.start()
    msg = played.wait()
    played.stop()
    checks.check(seeked and msg is not None and msg.type == Gst.MessageType.EOS,
                 f"{name}: seeks and plays to the end")
    first = export.frame_at(target // MS)
    got = [data for _, _, data in played.video]
    pts = [p for p, _, _ in played.video]
    checks.check(got == export.frames[first:] and pts == [s * MS for s in export.starts[first:]],
                 f"{name}: frames {first}-{len(export.frames) - 1} at their starts "
                 f"({len(got)} frames, first at {pts[0] if pts else None})")
    s = sample_at(target, export.rate)
    samples = played.samples()
    audio_start = played.audio[0][0] if played.audio else None
    checks.check(audio_start == s * Gst.SECOND // export.rate and samples == export.samples[s:],
                 f"{name}: the sound from sample {s} on ({len(samples)} samples from "
                 f"{audio_start})")

# Seeks in quick succession while the movie plays at its own pace, pauses and
# plays between them: the last one still lands and plays to the end, and
# once the pipeline stops no helper process is left behind.
def helpers_of_this_process():
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == os.getpid() and name.startswith("veldrin-gst"):
            found.append(pid)
    return found


import random  # noqa: E402
import time  # noqa: E402

rng = random.Random(27)
p = Gst.parse_launch(f"playbin uri={uri(movies['ending'])} "
                     "video-sink=\"fakesink sync=true\" audio-sink=\"fakesink sync=true\"")
p.set_state(Gst.State.PLAYING)
p.get_state(gstmovie.HANG_S * Gst.SECOND)
for i in range(40):
    p.seek_simple(Gst.Format.TIME, rng.choice(list(FLAGS.values())),
                  rng.randrange(0, end_ms) * MS)
    p.set_state(rng.choice([Gst.State.PAUSED, Gst.State.PLAYING]))
    time.sleep(rng.random() * 0.02)  # varies the interleaving only
p.get_state(gstmovie.HANG_S * Gst.SECOND)
p.seek_simple(Gst.Format.TIME, FLAGS["accurate"], (end_ms - 300) * MS)
p.set_state(Gst.State.PLAYING)
msg = p.get_bus().timed_pop_filtered(gstmovie.HANG_S * Gst.SECOND,
                                     Gst.MessageType.EOS | Gst.MessageType.ERROR)
p.set_state(Gst.State.NULL)
checks.check(msg is not None and msg.type == Gst.MessageType.EOS,
             "40 seeks and state changes in quick succession, then the end")
checks.check(helpers_of_this_process() == [], "no helper process left once the pipeline stops")

# gst-play-1.0, an application of GStreamer's own, plays a movie to its end
# on a display of its own with sound going nowhere.
from xenv import Display  # noqa: E402

display = Display()
try:
    opening = movie.make_sample(args.build, "opening", 24, os.path.join(scratch.name, "ending"))
    play_env = dict(env, DISPLAY=display.name)
    r = run(["gst-play-1.0", "--no-interactive", "--audiosink=fakesink sync=true",
             "--videosink=ximagesink", opening], env=play_env)
    out = (r.stdout + r.stderr).decode(errors="replace")
    checks.check(r.returncode == 0 and "ERROR" not in out and "Reached end of play list" in out,
                 f"gst-play-1.0 plays opn.stm to its end under Xvfb (exit {r.returncode})")
finally:
    display.close()

scratch.cleanup()
checks.done()
