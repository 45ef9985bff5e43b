"""veldrin-tool encode: every frame shows the input frame that is current at
the frame's start on the player's clock, ties included.

The input's frame n is grey 32 (n mod 8) above and 32 ((n + 4) mod 8) below,
so each exported frame tells which input frame it shows, and whether it shows
it whole at its own size. At 25 input frames a second an LMS frame (63 ms)
starts exactly on an input frame's time every 40 frames (frame 120 at 7.56 s,
240 at 15.12 s); at 8 a second an opening frame 1 starts exactly on input
frame 1 (125 ms). At a tie the input frame that starts at that instant is
shown, in a Matroska file (millisecond times) and in an MP4 (1/12800), with
B-frames as well. From 3
a second each input frame stays current over two or three frames; from 2 a
second one is current over an ending's frames 578 and 579, the switch to its
small frames.
"""
import os
import shutil
import tempfile

import encoded as e
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
LEVELS = 8
STEP = 32

# kind, OUT name, input frames a second, seconds, container
CASES = (
    ("lms", "live1.lms", 25, 16, "mkv"),
    ("lms", "live1.lms", 25, 16, "mp4"),
    ("lms", "live1.lms", 25, 16, "bframes.mp4"),
    ("opening", "opn.stm", 25, 6, "bframes.mp4"),
    ("opening", "opn.stm", 8, 6, "mkv"),
    ("opening", "opn.stm", 3, 6, "mkv"),
    ("ending", "goodend.stm", 2, 76, "mkv"),
)


def make_clip(path, rate, seconds):
    grey = f"if(lt(Y\\,H/2)\\,mod(N\\,{LEVELS})\\,mod(N+{LEVELS // 2}\\,{LEVELS}))*{STEP}"
    source = (f"color=black:size=64x64:rate={rate},format=gbrp,"
              f"geq=r='{grey}':g='{grey}':b='{grey}'")
    if path.endswith(".mkv"):
        codec = ["-c:v", "ffv1", "-pix_fmt", "bgr0"]
    elif path.endswith("bframes.mp4"):
        # Three frames in four that no other frame refers to, which the
        # encoder need not decode where no frame shows them.
        codec = ["-c:v", "libx264", "-qp", "4", "-bf", "3", "-b_strategy", "0",
                 "-x264-params", "b-pyramid=none", "-pix_fmt", "yuv444p"]
    else:
        codec = ["-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p"]
    e.ffmpeg("-f", "lavfi", "-i", source, "-t", seconds, *codec, path)


tmp = tempfile.mkdtemp(prefix="veldrin-encode-timing-")
try:
    for kind, name, rate, seconds, container in CASES:
        label = f"{kind} from {rate} a second in {container}"
        folder = os.path.join(tmp, f"{kind}-{rate}-{container}")
        os.mkdir(folder)
        clip = os.path.join(folder, "clip." + container)
        make_clip(clip, rate, seconds)
        out = os.path.join(folder, name)
        r = e.run([tool, "encode", clip, "-o", out, "--fit", "stretch"])
        frames_dir = os.path.join(folder, "frames") + "/"
        x = e.run([tool, "export", out, "-o", frames_dir]) if r.returncode == 0 else r
        if not checks.check(x.returncode == 0, f"{label}: encodes and plays"):
            print(r.stderr.decode(), x.stderr.decode())
            continue
        width, height = e.SIZES[kind]
        got = e.exported_frames(frames_dir, width, height)
        starts, _ = e.start_times(kind, len(got))
        wrong = []
        for k, picture in enumerate(got):
            # An ending's small frames are drawn at the top left.
            tall = e.SMALL[1] if kind == "ending" and 579 <= k < 2079 else height
            shown = []
            for y in (tall // 4, 3 * tall // 4):
                level = picture[3 * (y * width + width // 4)]
                shown.append(min(range(LEVELS), key=lambda n: abs(level - n * STEP)))
            current = starts[k] * rate // 1000  # exact: the last input frame at or before
            wanted = [current % LEVELS, (current + LEVELS // 2) % LEVELS]
            if shown != wanted:
                wrong.append((k, starts[k], wanted, shown))
        ties = [k for k in range(len(got)) if starts[k] * rate % 1000 == 0 and k > 0]
        checks.check(len(got) > 0 and not wrong,
                     f"{label}: each of {len(got)} frames shows the input frame current at its "
                     f"start, ties at frames {ties[:6]} included (wrong: frame, ms, wanted, "
                     f"shown {wrong[:6]})")
        if kind == "lms":
            checks.check(120 in ties and 240 in ties, f"{label}: frames 120 and 240 are ties")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
