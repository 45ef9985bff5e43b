"""veldrin-tool encode: what stands still stays still.

The input is soft still artwork (waves of colour) beside motion (a zooming
fractal), at the opening's own size. Played back, the still half changes from
frame to frame no more than ffmpeg's own per-frame 16-colour palettes put on
the same 12-bit grid change it, with --dither none and with --dither ordered,
and every record uses all 16 palette entries, since the picture has far more
grid colours than that.
"""
import os
import shutil
import struct
import tempfile

import encoded as e
import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
WIDTH, HEIGHT = e.SIZES["opening"]
HALF = WIDTH // 2
RATE = 10
SECONDS = 4
GRID = [min(15, (v + 7) // 15) * 15 for v in range(256)]
# Soft still artwork: smooth waves of colour, the same in every run.
ARTWORK = ("format=gbrp,geq=r='120+40*sin(X/17)*cos(Y/23)':g='110+30*sin((X+Y)/29)':"
           "b='100+35*cos(X/31-Y/13)'")


def still_half_change(frames):
    """Mean change of the still half's components between frames, in levels."""
    total, count = 0, 0
    for a, b in zip(frames, frames[1:]):
        for y in range(HEIGHT):
            row = slice(3 * y * WIDTH, 3 * (y * WIDTH + HALF - 4))
            total += sum(abs(p - q) for p, q in zip(a[row], b[row]))
            count += 3 * (HALF - 4)
    return total / count


tmp = tempfile.mkdtemp(prefix="veldrin-encode-stable-")
try:
    clip = os.path.join(tmp, "clip.mkv")
    e.ffmpeg("-f", "lavfi", "-i", f"color=black:size={HALF}x{HEIGHT}:rate={RATE}," + ARTWORK,
             "-f", "lavfi", "-i", f"mandelbrot=size={HALF}x{HEIGHT}:rate={RATE}",
             "-filter_complex", "[0]trim=end_frame=1,loop=-1:1,setpts=N/TB/10[still];"
             "[still][1]hstack=shortest=1", "-t", SECONDS,
             "-c:v", "ffv1", "-pix_fmt", "bgr0", clip)
    reference = e.raw_frames(clip, WIDTH, HEIGHT)
    checks.check(len(reference) == RATE * SECONDS and
                 still_half_change(reference) == 0 and
                 any(a[3 * HALF * 2:] != b[3 * HALF * 2:] for a, b in zip(reference, reference[1:])),
                 "the input: a still left half beside a moving right half")
    theirs = [bytes(GRID[v] for v in f) for f in e.ffmpeg_quantized(clip, WIDTH, HEIGHT)]
    anchor = still_half_change(theirs)

    for dither in ("none", "ordered"):
        out = os.path.join(tmp, "opn.stm")
        folder = os.path.join(tmp, "frames-" + dither) + "/"
        r, x = e.encode_and_export(tool, clip, out, folder, dither)
        if not checks.check(x.returncode == 0, f"--dither {dither}: encodes and plays"):
            print(r.stderr.decode(), x.stderr.decode())
            continue
        got = e.exported_frames(folder, WIDTH, HEIGHT)
        ours = still_half_change(got)
        checks.check(ours <= anchor,
                     f"--dither {dither}: the still half changes {ours:.2f} levels a frame, "
                     f"ffmpeg's per-frame palettes on the grid {anchor:.2f}")
        if dither == "none":
            data = open(out, "rb").read()
            used = []
            for row in movie.walk(args.build, "opening", len(got)):
                if row["step"] == "record":
                    words = struct.unpack(">16H", data[row["offset"]:row["offset"] + 32])
                    # Entry 0 shows black whatever its word (word 0 is black too).
                    used.append(len({0} | set(words[1:])))
            checks.check(used and min(used) == 16,
                         f"every record fills its 16 entries with distinct colours "
                         f"(fewest {min(used) if used else None}, mean "
                         f"{sum(used) / max(1, len(used)):.1f})")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
