"""Figures of veldrin-tool encode, each beside its goal.

- Pictures: clips of FFmpeg's test sources encoded as openings (--fit stretch)
  and played back through export; each frame's PSNR against the input frame
  current at its start, scaled to 256 x 112, and the same for FFmpeg's
  per-frame 16-colour quantization (palettegen stats_mode=single, paletteuse
  new=1, no dither). Goal: the mean within 1.0 dB of FFmpeg's. FFmpeg's
  palette is not held to the grid, which tops out at 225 per component; the
  PSNR of the input with every pixel on the grid is printed beside, as the
  bound no palette of the format passes.
- Sound: a full-scale 440 Hz sine; SNR of what export hears against the input
  resampled to 32000 Hz by FFmpeg. Goal: 40 dB.
- Speed: a 130-second opening (testsrc2 320 x 240 at 25 a second, H.264 and
  AAC), best of the runs, on every core this process may use. Goal: 50 x real
  time.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import encoded as e  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--runs", type=int, default=3)
args = parser.parse_args()
tool = os.path.join(args.build, "veldrin-tool")
RATE = 25
SECONDS = 10
# Each component at its nearest value on the 12-bit grid (n x 15, 225 at most):
# the best any palette of this format can do.
GRID = [min(15, (v + 7) // 15) * 15 for v in range(256)]


def quality(tmp, source, dither):
    clip = os.path.join(tmp, "clip.mkv")
    e.ffmpeg("-f", "lavfi", "-i", f"{source}=size=320x240:rate={RATE}", "-t", SECONDS,
             "-c:v", "ffv1", clip)
    out = os.path.join(tmp, "opn.stm")
    e.run([tool, "encode", clip, "-o", out, "--fit", "stretch", "--dither", dither, "-y"])
    folder = os.path.join(tmp, "frames") + "/"
    shutil.rmtree(folder, ignore_errors=True)
    e.run([tool, "export", out, "-o", folder])
    got = e.exported_frames(folder, 256, 112)
    starts, _ = e.start_times("opening", len(got))
    ref = e.raw_frames(clip, 256, 112)
    theirs = e.ffmpeg_quantized(clip, 256, 112)
    ours_db, theirs_db, grid_db = [], [], []
    for k, shown in enumerate(got):
        j = starts[k] * RATE // 1000
        ours_db.append(e.psnr(ref[j], shown))
        theirs_db.append(e.psnr(ref[j], theirs[j]))
        if dither == "none":
            grid_db.append(e.psnr(ref[j], bytes(GRID[v] for v in ref[j])))
    mean = lambda values: sum(values) / len(values) if values else float("nan")
    return mean(ours_db), mean(theirs_db), mean(grid_db), len(got)


def sound(tmp):
    clip = os.path.join(tmp, "tone.mkv")
    e.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=160x120:rate={RATE}",
             "-f", "lavfi", "-i", "aevalsrc=sin(2*PI*440*t):s=48000", "-t", SECONDS,
             "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
    out = os.path.join(tmp, "opn.stm")
    e.run([tool, "encode", clip, "-o", out, "-y"])
    wav = os.path.join(tmp, "tone.wav")
    e.run([tool, "export", out, "-o", wav, "-y"])
    heard, rate = e.wav_samples(wav)
    reference = e.resampled(clip, rate, SECONDS)
    n = min(len(heard), len(reference))
    return e.snr([(reference[i], heard[i] / 256 / 127) for i in range(n)]), n / rate


def speed(tmp):
    clip = os.path.join(tmp, "long.mp4")
    e.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=320x240:rate={RATE}",
             "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=48000", "-t", 130,
             "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip)
    best = None
    for _ in range(args.runs):
        started = time.monotonic()
        r = e.run([tool, "encode", clip, "-o", os.path.join(tmp, "opn.stm"), "-y"])
        took = time.monotonic() - started
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode())
        best = took if best is None else min(best, took)
    return best


tmp = tempfile.mkdtemp(prefix="veldrin-bench-encode-")
try:
    cores = len(os.sched_getaffinity(0))
    print(f"pictures: {SECONDS} s clips at {RATE} a second as openings, mean PSNR per frame")
    for source in ("testsrc2", "smptebars"):
        for dither in ("none", "fs"):
            ours, theirs, grid, frames = quality(tmp, source, dither)
            print(f"  {source:9} --dither {dither:4}: encode {ours:6.2f} dB, ffmpeg 16 colours "
                  f"{theirs:6.2f} dB, difference {ours - theirs:+.2f} dB over {frames} frames"
                  + (f"; every pixel on the grid {grid:6.2f} dB (goal: within 1.0 dB of ffmpeg)"
                     if dither == "none" else ""))
    ratio, heard = sound(tmp)
    print(f"sound: full-scale 440 Hz, SNR {ratio:.1f} dB over {heard:.1f} s (goal: 40 dB)")
    took = speed(tmp)
    print(f"speed: 130 s opening in {took:.2f} s (best of {args.runs}), {130 / took:.0f} x real "
          f"time on {cores} cores (goal: 50 x)")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
