"""veldrin-tool encode: LMS frames are greys from luma, dithered or not.

The input is three ramps, pure red, green and blue from 0 to 255 across the
picture. An LMS frame shows each ramp at its luma: over every block of 8 x 8
pixels the mean grey is the mean luma, with --dither none and with --dither
fs (which only spreads the rounding), and the three ramps differ as their
lumas do (red 38, green 75, blue 14 on the average).
"""
import os
import shutil
import tempfile

import encoded as e
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
SIDE = 128
BAND = 40  # rows of each ramp; the last 8 rows are black
RAMPS = ("red", "green", "blue")

tmp = tempfile.mkdtemp(prefix="veldrin-encode-lms-dither-")
try:
    clip = os.path.join(tmp, "ramps.mkv")
    ramp = "X*255/127"
    channel = lambda k: f"if(eq(floor(Y/{BAND})\\,{k})\\,{ramp}\\,0)"
    e.ffmpeg("-f", "lavfi", "-i", f"color=black:size={SIDE}x{SIDE}:rate=10,format=gbrp,"
             f"geq=r='{channel(0)}':g='{channel(1)}':b='{channel(2)}'",
             "-t", 1, "-c:v", "ffv1", "-pix_fmt", "bgr0", clip)
    source = e.luma(e.raw_frames(clip, SIDE, SIDE)[0])

    def block_means(grey, band):
        means = []
        for bx in range(0, SIDE, 8):
            for by in range(band * BAND, band * BAND + BAND - 8 + 1, 8):
                values = [grey[y * SIDE + x] for y in range(by, by + 8) for x in range(bx, bx + 8)]
                means.append(sum(values) / len(values))
        return means

    for dither in ("none", "fs"):
        out = os.path.join(tmp, "live1.lms")
        folder = os.path.join(tmp, "frames-" + dither) + "/"
        r, x = e.encode_and_export(tool, clip, out, folder, dither)
        if not checks.check(x.returncode == 0, f"--dither {dither}: encodes and plays"):
            print(r.stderr.decode(), x.stderr.decode())
            continue
        shown = e.exported_frames(folder, SIDE, SIDE)[0][0::3]
        for band, name in enumerate(RAMPS):
            ours = block_means(shown, band)
            theirs = block_means(source, band)
            worst = max(abs(a - b) for a, b in zip(ours, theirs))
            mean = sum(ours) / len(ours)
            wanted = sum(theirs) / len(theirs)
            # Undithered, a block is off by up to half a step of the ramp (8).
            limit = 8.5 if dither == "none" else 4.0
            checks.check(abs(mean - wanted) <= 2.0 and worst <= limit,
                         f"--dither {dither}: the {name} ramp shows its luma, mean grey "
                         f"{mean:.1f} for {wanted:.1f}, every 8 x 8 block within {limit} "
                         f"(worst {worst:.1f})")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
