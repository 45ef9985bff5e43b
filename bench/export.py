"""Speed of veldrin-tool export, each output beside FFmpeg writing the same
pictures and sound with the same settings, in the same run.

The movie is an ending of noisy pictures (FFmpeg's noise filter, encoded by
veldrin-tool encode with error diffusion), so that deflate and the video
encoders work as they do on real footage. Its frames and soundtrack, as the
export gives them, are decoded once to raw files in memory-backed storage;
the anchor is the ffmpeg program turning those into the same kind of output
(the same encoder, pixel format and options, default threads). Each figure is
min/median/max seconds over the runs, tool and anchor alternating, and the
ratio of the medians against its goal.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--frames", type=int, default=3100)
parser.add_argument("--only", help="the figures whose name holds this text")
args = parser.parse_args()
tool = os.path.join(args.build, "veldrin-tool")
WIDTH, HEIGHT, RATE = 256, 112, 32000


def run(argv):
    r = subprocess.run([str(a) for a in argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, argv))}\n{r.stderr.decode(errors='replace')}")


def ffmpeg(*argv):
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", *argv])


def timed(argv, clean):
    clean()
    start = time.perf_counter()
    run(argv)
    return time.perf_counter() - start


def spread(values):
    return f"{min(values):7.3f} / {statistics.median(values):7.3f} / {max(values):7.3f} s"


shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
tmp = tempfile.mkdtemp(prefix="veldrin-bench-export-", dir=shm)
try:
    clip = os.path.join(tmp, "clip.mkv")
    # An ending shows 8 frames a second, 15 from frame 579 to 2078.
    f = args.frames
    seconds = min(f, 579) / 8 + max(0, min(f, 2079) - 579) / 15 + max(0, f - 2079) / 8
    ffmpeg("-f", "lavfi", "-i", f"color=gray:size=320x240:rate=15,noise=alls=90:allf=t+u",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
           "-t", f"{seconds + 1:.3f}", "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
    movie = os.path.join(tmp, "goodend.stm")
    run([tool, "encode", clip, "-o", movie, "--dither", "fs", "--duration", f"{seconds:.3f}", "-y"])
    os.remove(clip)
    reference = os.path.join(tmp, "reference.mkv")
    run([tool, "export", movie, "-o", reference, "-y"])
    frames_raw = os.path.join(tmp, "frames.bgr0")
    ffmpeg("-i", reference, "-fps_mode", "passthrough", "-f", "rawvideo",
           "-pix_fmt", "bgr0", frames_raw)
    frames = os.path.getsize(frames_raw) // (WIDTH * HEIGHT * 4)
    sound_raw = os.path.join(tmp, "sound.s16")
    ffmpeg("-i", reference, "-map", "0:a", "-f", "s16le", sound_raw)
    os.remove(reference)
    print(f"movie: ending of noise, {frames} frames of {WIDTH} x {HEIGHT}, "
          f"{os.path.getsize(sound_raw) / 2 / RATE:.1f} s of sound; {args.runs} runs each, "
          f"{os.cpu_count()} cores")

    raw_video = ["-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size", f"{WIDTH}x{HEIGHT}",
                 "-framerate", "15", "-i", frames_raw]
    raw_sound = ["-f", "s16le", "-ar", RATE, "-ac", "1", "-i", sound_raw]
    out = os.path.join(tmp, "out")

    def clean():
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)

    cases = [
        ("PNG folder", 1.1, [tool, "export", movie, "-o", out + "/pictures/", "-y"],
         ["ffmpeg", "-nostdin", "-v", "error", *raw_video, "-fps_mode", "passthrough",
          "-c:v", "png", "-pix_fmt", "rgb24", "-start_number", "0",
          out + "/frame-%06d.png"]),
        (".wav", 1.1, [tool, "export", movie, "-o", out + "/out.wav", "-y"],
         ["ffmpeg", "-nostdin", "-v", "error", *raw_sound, "-c:a", "pcm_s16le",
          out + "/out.wav"]),
        (".mkv", 1.1, [tool, "export", movie, "-o", out + "/out.mkv", "-y"],
         ["ffmpeg", "-nostdin", "-v", "error", *raw_video, *raw_sound, "-fps_mode", "passthrough",
          "-c:v", "ffv1", "-level", "3", "-slices", "4", "-slicecrc", "1",
          "-c:a", "pcm_s16le", out + "/out.mkv"]),
        (".mp4 (4x)", 1.1, [tool, "export", movie, "-o", out + "/out.mp4", "-y"],
         ["ffmpeg", "-nostdin", "-v", "error", *raw_video, *raw_sound, "-fps_mode", "passthrough",
          "-vf", f"scale={WIDTH * 4}:{HEIGHT * 4}:flags=neighbor", "-pix_fmt", "yuv420p",
          "-c:v", "libx264", "-preset", "fast", "-crf", "16", "-c:a", "aac", "-b:a", "128k",
          out + "/out.mp4"]),
    ]
    print(f"{'figure':<12} {'veldrin-tool min/median/max':>32} {'ffmpeg min/median/max':>32}"
          f" {'ratio':>6} {'goal':>6}")
    for name, goal, ours_argv, anchor_argv in cases:
        if args.only and args.only not in name:
            continue
        ours, theirs = [], []
        # H.264 at 4x takes a minute a run: three are enough to see it.
        runs = min(args.runs, 3) if name.startswith(".mp4") else args.runs
        for _ in range(runs):
            ours.append(timed(ours_argv, clean))
            theirs.append(timed(anchor_argv, clean))
        ratio = statistics.median(ours) / statistics.median(theirs)
        met = "ok" if ratio <= goal else "MISSED"
        print(f"{name:<12} {spread(ours):>32} {spread(theirs):>32} {ratio:6.2f} {goal:6.2f} {met}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
