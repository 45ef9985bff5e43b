"""veldrin-tool encode: clips from FFmpeg's test sources turned into movies,
played back through export (the player itself on the capture backend).

For each kind: every frame shows the input frame current at its start on
the player's clock, as close to the input as FFmpeg's own 16-colour
quantization gets (within 1 dB, LMS grey within its ramp), and the sound that
is heard is one continuous soundtrack, the resampled input's, except where the
schedule forces otherwise. Then the palette rules, ranges and inputs, and the
error table.
"""
import array
import os
import shutil
import tempfile

import encoded as e
import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
INPUT_RATE = 10  # frames a second of the generated clips: frame j begins at 100 j ms

# kind, OUT name, clip seconds, frames whose pictures are compared
CASES = (
    ("opening", "opn.stm", 5.0, range(0, 40, 4)),
    ("ending", "badend.stm", 74.0, [0, 100, 300, 575, 578, 579, 580, 590, 600]),
    ("lms", "live2.lms", 3.0, range(0, 48, 5)),
)


def make_clip(path, seconds, size="160x120", video="testsrc2"):
    e.ffmpeg("-f", "lavfi", "-i", f"{video}=size={size}:rate={INPUT_RATE}",
             "-f", "lavfi", "-i", "aevalsrc=sin(2*PI*440*t):s=44100",
             "-t", seconds, "-c:v", "ffv1", "-c:a", "pcm_s16le", path)


def chunks_of(stream_bytes, kind, frames):
    """(queue index, frame it is queued at, raw bytes) of every chunk read."""
    out = []
    for row in movie.walk(args.build, kind, frames):
        if row["step"] in ("first-read", "chunk", "switch-chunk") and row["samples"] > 0:
            length = row["samples"] if row["step"] == "first-read" else row["length"]
            data = stream_bytes[row["offset"]:row["offset"] + length]
            if row["step"] == "first-read" and row["length"] == 0:
                continue  # an LMS stream's first chunk: nothing is read
            out.append((row["chunk"], row["frame"], row["step"], data))
    return out


def decode(byte):
    return -(byte & 0x7F) if byte & 0x80 else byte & 0x7F


tmp = tempfile.mkdtemp(prefix="veldrin-encode-")
try:
    for kind, name, seconds, compared in CASES:
        folder = os.path.join(tmp, kind)
        os.mkdir(folder)
        clip = os.path.join(folder, "clip.mkv")
        make_clip(clip, seconds)
        out = os.path.join(folder, name)
        r = e.run([tool, "encode", clip, "-o", out, "--fit", "stretch", "--verbose"])
        if not checks.check(r.returncode == 0, f"{kind}: encode runs"):
            print(r.stderr.decode())
            continue
        verbose = r.stderr.decode()
        frames_dir = os.path.join(folder, "frames") + "/"
        r = e.run([tool, "export", out, "-o", frames_dir])
        if not checks.check(r.returncode == 0, f"{kind}: export plays it"):
            print(r.stderr.decode())
            continue

        starts, end = e.start_times(kind, 6000)
        frames = sum(1 for t in starts if t < seconds * 1000)
        starts, end = e.start_times(kind, frames)
        width, height = e.SIZES[kind]
        got = e.exported_frames(frames_dir, width, height)
        checks.check(len(got) == frames,
                     f"{kind}: {frames} frames, to the input's end (got {len(got)})")

        # Pictures: each against the input frame current at its start.
        step = 1000 // INPUT_RATE
        wanted = [j for k in compared if k < len(got) for j in (starts[k] // step, starts[k] // step + 1)]
        refs = {}
        for size in {e.SIZES[kind], e.SMALL}:
            refs[size] = (e.raw_frames(clip, *size, only=wanted),
                          e.ffmpeg_quantized(clip, *size, only=wanted))
        ours, theirs, misses = [], [], []
        for k in compared:
            if k >= len(got):
                continue
            small = kind == "ending" and 579 <= k < 2079
            size = e.SMALL if small else e.SIZES[kind]
            j = starts[k] // step
            ref, quantized = refs[size][0][j], refs[size][1][j]
            shown = e.crop(got[k], width, 0, 0, *size)
            if kind == "lms":
                ours.append(e.psnr(e.luma(ref), shown[0::3]))
            else:
                ours.append(e.psnr(ref, shown))
                theirs.append(e.psnr(ref, quantized))
            # The neighbours' pictures fit worse: the right input frame was taken.
            if j + 1 in refs[size][0] and kind != "lms":
                if e.psnr(refs[size][0][j + 1], shown) > ours[-1]:
                    misses.append(k)
        mean = sum(ours) / len(ours)
        if kind == "lms":
            checks.check(mean >= 30.0, f"lms: grey ramp from luma, mean PSNR {mean:.2f} dB >= 30")
        else:
            reference = sum(theirs) / len(theirs)
            checks.check(mean >= reference - 1.0,
                         f"{kind}: mean PSNR {mean:.2f} dB, FFmpeg's 16 colours {reference:.2f} dB "
                         f"(difference {mean - reference:+.2f})")
        checks.check(not misses, f"{kind}: each frame shows the input frame current at its start "
                                 f"{misses}")

        # Sound: what is heard is the soundtrack the chunks carry, and that is
        # the input's.
        rate = e.RATES[kind]
        heard, wav_rate = e.wav_samples(os.path.join(frames_dir, "soundtrack.wav"))
        stream_bytes = open(out, "rb").read()
        value_of = [decode(b) * 256 for b in range(256)]
        soundtrack = array.array("h", bytes(2 * (len(heard) + 65536)))
        filled = 0
        clash = 0
        for chunk, frame, step_name, data in chunks_of(stream_bytes, kind, frames):
            at = 0 if frame < 0 else e.sample_at(starts[frame], rate)
            if kind == "ending" and frame == 576:
                continue  # its bytes are the switch chunk's, three frames on
            values = array.array("h", [value_of[b] for b in data])
            overlap = max(0, min(filled - at, len(values)))
            if soundtrack[at:at + overlap] != values[:overlap]:
                clash += 1
            soundtrack[at:at + len(values)] = values
            filled = at + len(values)
        checks.check(not clash, f"{kind}: chunks agree where they overlap: one soundtrack "
                                f"({clash} chunks disagree)")
        skip = (0, 0)
        if kind == "lms":
            skip = (0, e.sample_at(starts[12], rate))
            checks.check(not any(heard[:skip[1]]), "lms: frames 0-11 are silent")
            checks.check("frames 0-11 play over silence" in verbose, "lms: --verbose says so")
        elif kind == "ending":
            skip = (e.sample_at(starts[576], rate), e.sample_at(starts[579], rate) + 16)
            checks.check("frames 576-578" in verbose and "heard twice" in verbose,
                         "ending: --verbose names the repeat at 579")
        n = len(heard)
        same = heard[:skip[0]] == soundtrack[:skip[0]] and heard[skip[1]:] == soundtrack[skip[1]:n]
        checks.check(wav_rate == rate and same,
                     f"{kind}: every sample heard is the soundtrack's at that instant")
        reference = e.resampled(clip, rate, end / 1000)
        # Every third sample is enough for the ratio; equality above took them all.
        pairs = [(reference[i], heard[i] / 256 / 127) for i in range(0, min(n, len(reference)), 3)
                 if not skip[0] <= i < skip[1]]
        ratio = e.snr(pairs)
        checks.check(ratio >= 40.0, f"{kind}: 440 Hz at full scale, SNR {ratio:.1f} dB >= 40")

finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
