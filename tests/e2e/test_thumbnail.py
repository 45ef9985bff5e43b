"""veldrin-tool thumbnail and the freedesktop thumbnailer entry: a picture
that stands for the movie (of a clip that starts black and fades in: a frame
after the fade, exactly as the player shows it), at the size asked with the
picture's shape kept, and damaged movies refused with nothing written.
"""
import os
import struct
import subprocess
import tempfile

import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
scratch = tempfile.TemporaryDirectory()
WIDE = 256 * 112 * 3


def run(argv, **kw):
    return subprocess.run([str(a) for a in argv], capture_output=True, timeout=600, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def rgb(path):
    return run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                "-"]).stdout


def mean(data):
    return sum(data) / len(data) if data else 0


# A clip as users make them: 4 s of black, a 4 s fade in, 8 s of picture,
# with a tone; encoded into an opening movie by veldrin-tool itself.
clip = os.path.join(scratch.name, "clip.mp4")
made = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=512x224:rate=25:duration=16,fade=in:st=4:d=4", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=32000:duration=16", "-shortest", clip])
faded = os.path.join(scratch.name, "fade", "opn.stm")
os.makedirs(os.path.dirname(faded))
made = run([tool, "encode", clip, "-o", faded])
checks.check(made.returncode == 0, "a clip that fades in, encoded")
export = os.path.join(scratch.name, "fade-export") + "/"
run([tool, "export", faded, "-o", export])
frames_rgb = rgb(os.path.join(export, "frame-%06d.png"))
frames = [frames_rgb[i:i + WIDE] for i in range(0, len(frames_rgb), WIDE)]
steady = mean(frames[-1]) if frames else 0

out = os.path.join(scratch.name, "t256.png")
r = run([tool, "thumbnail", faded, out])
got = rgb(out) if r.returncode == 0 else b""
shown = [i for i, f in enumerate(frames) if f == got]
fade_end = 64  # 8 s at 8 frames a second
checks.check(r.returncode == 0 and png_size(out) == (256, 112) and shown and
             shown[0] >= fade_end and mean(got) > 0.9 * steady,
             f"the thumbnail is a frame after the fade, as the player shows it (frame "
             f"{shown[0] if shown else None}, mean {mean(got):.1f} of {steady:.1f})")

os.makedirs(os.path.join(scratch.name, "lms"))
for name, path, size, want in [
    ("opening at 128", faded, 128, (128, 56)),
    ("opening at 512", faded, 512, (512, 224)),
    ("lms at 64", movie.make_sample(args.build, "lms", 60, os.path.join(scratch.name, "lms")),
     64, (64, 64)),
]:
    out = os.path.join(scratch.name, f"t-{size}.png")
    r = run([tool, "thumbnail", path, out, "--size", size, "-y"])
    got = rgb(out) if r.returncode == 0 else b""
    checks.check(r.returncode == 0 and png_size(out) == want and mean(got) > 16,
                 f"{name}: {png_size(out) if r.returncode == 0 else r.stderr.decode()}")

# A movie black from end to end still gets a picture: the brightest there is.
black_clip = os.path.join(scratch.name, "black.mp4")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:size=256x112:rate=8:d=4",
     black_clip])
black = os.path.join(scratch.name, "black", "badend.stm")
os.makedirs(os.path.dirname(black))
run([tool, "encode", black_clip, "-o", black])
out = os.path.join(scratch.name, "black.png")
r = run([tool, "thumbnail", black, out])
checks.check(r.returncode == 0 and png_size(out) == (256, 112), "an all-black movie: a picture")

# The entry as a file manager runs it.
with open(os.path.join(args.source, "data", "veldrin.thumbnailer")) as f:
    lines = f.read().splitlines()
entry = dict(line.split("=", 1) for line in lines if "=" in line)
checks.check(lines[0] == "[Thumbnailer Entry]" and entry.get("TryExec") == "veldrin-tool" and
             entry.get("MimeType") == "video/x-veldrin-stm;video/x-veldrin-lms;",
             "the entry names veldrin-tool and the two types")
out = os.path.join(scratch.name, "entry.png")
argv = [{"%s": "128", "%i": faded, "%o": out}.get(w, w) for w in entry["Exec"].split()]
env = dict(os.environ, PATH=args.build + os.pathsep + os.environ["PATH"])
r = run(argv, env=env)
checks.check(r.returncode == 0 and png_size(out) == (128, 56), "the entry's command line")

# An empty movie: the player shows one blank frame, and that is the picture.
empty = os.path.join(scratch.name, "empty", "live2.lms")
os.makedirs(os.path.dirname(empty))
open(empty, "wb").close()
out = os.path.join(scratch.name, "empty.png")
r = run([tool, "thumbnail", empty, out, "-s", "128"])
checks.check(r.returncode == 0 and png_size(out) == (128, 128), "an empty movie: its one frame")

# Damaged or unknown: a message, an exit code, and no picture.
big = os.path.join(scratch.name, "big", "opn.stm")
os.makedirs(os.path.dirname(big))
with open(big, "wb") as f:
    f.truncate(2**31 + 4096)
for name, path in [("past 2^31 bytes", big),
                   ("missing", os.path.join(scratch.name, "none", "opn.stm")),
                   ("not named like a movie", clip)]:
    out = os.path.join(scratch.name, name.replace(" ", "-") + ".png")
    r = run([tool, "thumbnail", path, out, "-y"])
    checks.check(r.returncode == 1 and not os.path.exists(out) and r.stderr.strip(),
                 f"{name}: refused ({r.stderr.decode(errors='replace').strip()[:100]})")

scratch.cleanup()
checks.done()
