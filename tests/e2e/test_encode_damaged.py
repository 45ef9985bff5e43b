"""veldrin-tool encode on a damaged file: an MP4 whose index comes first, cut
short in the middle of its data, as a download that stopped.

Decoding errors are passed over as ffmpeg passes them over, so the movie is
the same on one core (taskset -c 0) as on every core, and holds the frames
ffmpeg decodes from it: those that start before the last decoded input
frame ends.
"""
import os
import shutil
import tempfile

import encoded as e
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
RATE = 25

tmp = tempfile.mkdtemp(prefix="veldrin-encode-damaged-")
try:
    whole = os.path.join(tmp, "whole.mp4")
    # 640 x 480: the encoder decodes pictures this large on frame threads on
    # any machine of more than one core (small ones only on many cores), and
    # there the damaged packet's error comes out frames later.
    e.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=640x480:rate={RATE}",
             "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100", "-t", 10,
             "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-movflags", "+faststart", whole)
    cut = os.path.join(tmp, "cut.mp4")
    data = open(whole, "rb").read()
    open(cut, "wb").write(data[:len(data) * 6 // 10])
    decoded = sum(1 for line in e.run(["ffmpeg", "-v", "quiet", "-i", cut, "-map", "0:v",
                                       "-f", "framemd5", "-"]).stdout.decode().splitlines()
                  if line and not line.startswith("#"))
    starts, _ = e.start_times("opening", 200)
    wanted = sum(1 for t in starts if t < decoded * 1000 // RATE)

    movies = {}
    for name, prefix in (("one core", ["taskset", "-c", "0"]), ("every core", [])):
        folder = os.path.join(tmp, name.replace(" ", "-"))
        os.mkdir(folder)
        out = os.path.join(folder, "opn.stm")
        r = e.run(prefix + [tool, "encode", cut, "-o", out])
        checks.check(r.returncode == 0 and os.path.exists(out),
                     f"{name}: the cut file encodes ({r.stderr.decode().strip()!r})")
        if not os.path.exists(out):
            continue
        frames_dir = os.path.join(folder, "frames") + "/"
        x = e.run([tool, "export", out, "-o", frames_dir])
        movies[name] = e.exported_frames(frames_dir, 256, 112) if x.returncode == 0 else []
        checks.check(len(movies[name]) == wanted,
                     f"{name}: {len(movies[name])} frames, those ffmpeg's {decoded} decoded "
                     f"input frames cover ({wanted})")
    if len(movies) == 2:
        one, every = movies["one core"], movies["every core"]
        same = len(one) == len(every) and all(
            e.psnr(a, b) >= 40 for a, b in zip(one, every))
        checks.check(same, "one core and every core show the same frames")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
