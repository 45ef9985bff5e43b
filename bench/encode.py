"""Figures of veldrin-tool encode, each beside its anchor from the same run.

- Pictures: clips of FFmpeg's test sources encoded as openings (--fit stretch)
  and played back through export; each frame's PSNR against the input frame
  current at its start, scaled to 256 x 112, and the same for FFmpeg's
  per-frame 16-colour quantization (palettegen stats_mode=single, paletteuse
  new=1, no dither). Goal: the mean within 1.0 dB of FFmpeg's. The PSNR of the
  input with every pixel on the grid is printed beside, as the bound no
  palette of the format passes.
- Loudness: mono, stereo and 5.1 sources; the RMS heard through export against
  ffmpeg's own `-ac 1` downmix at 32000 Hz into whole-number samples. Goal:
  within 0.5 dB, and 0 clipped samples on material that peaks below full scale.
- Flicker: still artwork beside motion; the mean change of the still half
  between frames against ffmpeg's per-frame palettes put on the same grid, and
  the whole picture's PSNR. Goal: no more change than ffmpeg's.
- Colours: distinct colours of each record's 16 entries on that clip. Goal: 16.
- Memory: peak resident size of an encode of 20 minutes and of an hour (goal:
  within 10% of each other), and of 12 s of 3840 x 2160 H.264 (goal: under
  400 MB).
- Speed: a 130-second opening (testsrc2 320 x 240 at 25 a second, H.264 and
  AAC) and 30 seconds of a picture panned and zoomed over music (640 x 480),
  each encoded RUNS times, every run beside ffmpeg decoding the same file
  alone, on every core this process may use or on --cores (taskset's list).
  Wall times and their ratios as min / median / max, and the machine's load
  average before and after. Goals: 50 x real time, at most 2 x ffmpeg's
  decoding time.
"""
import argparse
import array
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import encoded as e  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--runs", type=int, default=3)
parser.add_argument("--long-minutes", type=int, nargs=2, default=(20, 60),
                    help="lengths of the two inputs whose peak memory is compared")
parser.add_argument("--only", default="pictures,loudness,flicker,memory,speed")
parser.add_argument("--cores", default="",
                    help="taskset's list of cores for the speed runs (default: every core)")
args = parser.parse_args()
tool = os.path.join(args.build, "veldrin-tool")
only = set(args.only.split(","))
RATE = 25
SECONDS = 10
GRID = [min(15, (v + 7) // 15) * 15 for v in range(256)]


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else -math.inf


def play(tmp, out, kind_size=(256, 112)):
    folder = os.path.join(tmp, "frames") + "/"
    shutil.rmtree(folder, ignore_errors=True)
    e.run([tool, "export", out, "-o", folder])
    return e.exported_frames(folder, *kind_size)


def quality(tmp, source, dither):
    clip = os.path.join(tmp, "clip.mkv")
    e.ffmpeg("-f", "lavfi", "-i", f"{source}=size=320x240:rate={RATE}", "-t", SECONDS,
             "-c:v", "ffv1", clip)
    out = os.path.join(tmp, "opn.stm")
    e.run([tool, "encode", clip, "-o", out, "--fit", "stretch", "--dither", dither, "-y"])
    got = play(tmp, out)
    starts, _ = e.start_times("opening", len(got))
    ref = e.raw_frames(clip, 256, 112)
    theirs = e.ffmpeg_quantized(clip, 256, 112)
    ours_db, theirs_db, grid_db = [], [], []
    for k, shown in enumerate(got):
        j = starts[k] * RATE // 1000
        ours_db.append(e.psnr(ref[j], shown))
        theirs_db.append(e.psnr(ref[j], theirs[j]))
        grid_db.append(e.psnr(ref[j], bytes(GRID[v] for v in ref[j])))
    return mean(ours_db), mean(theirs_db), mean(grid_db), len(got)


def heard_rms(tmp, clip):
    out = os.path.join(tmp, "opn.stm")
    r = e.run([tool, "encode", clip, "-o", out, "-y", "--verbose"])
    wav = os.path.join(tmp, "heard.wav")
    e.run([tool, "export", out, "-o", wav, "-y"])
    heard, rate = e.wav_samples(wav)
    anchor = array.array("h")
    anchor.frombytes(e.ffmpeg("-i", clip, "-vn", "-ac", 1, "-ar", rate, "-f", "s16le", "-"))
    span = slice(rate // 5, rate * 3)
    rms = lambda values: math.sqrt(sum(v * v for v in values) / len(values)) / 32768
    m = re.search(r"(\d+) of (\d+) samples clipped", r.stderr.decode())
    clipped = int(m.group(1)) if m else sum(1 for v in heard if abs(v) >= 127 * 256)
    return rms(heard[span]), rms(anchor[span]), clipped, max(abs(v) for v in anchor) / 32768


def loudness(tmp):
    cases = (
        ("mono speech-like", "mono", 44100, ["0.9*sin(2*PI*220*t)*abs(sin(2*PI*3*t))"]),
        ("stereo dual mono", "stereo", 48000, ["0.9*sin(2*PI*300*t)*abs(sin(2*PI*2*t))"] * 2),
        ("stereo two voices", "stereo", 44100, ["0.7*sin(2*PI*440*t)", "0.7*sin(2*PI*554*t+1)"]),
        ("5.1", "5.1", 48000, ["0.5*sin(2*PI*330*t)", "0.5*sin(2*PI*440*t)",
                               "0.8*sin(2*PI*200*t)", "0.6*sin(2*PI*40*t)",
                               "0.3*sin(2*PI*660*t)", "0.3*sin(2*PI*770*t)"]),
    )
    print("loudness: heard RMS against ffmpeg -ac 1 at 32000 Hz (goal: within 0.5 dB, 0 clipped)")
    for name, layout, rate, expressions in cases:
        clip = os.path.join(tmp, "sound.mkv")
        e.ffmpeg("-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=10",
                 "-f", "lavfi", "-i", f"aevalsrc={'|'.join(expressions)}:s={rate}:c={layout}",
                 "-t", 4, "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
        ours, theirs, clipped, peak = heard_rms(tmp, clip)
        print(f"  {name:18}: {db(ours):6.2f} dBFS, ffmpeg {db(theirs):6.2f} dBFS, difference "
              f"{db(ours / theirs):+.2f} dB; {clipped} samples clipped (ffmpeg's mix peaks at "
              f"{db(peak):.1f} dBFS)")


def still_beside_motion(tmp):
    half, height = 128, 112
    clip = os.path.join(tmp, "still.mkv")
    artwork = ("format=gbrp,geq=r='120+40*sin(X/17)*cos(Y/23)':g='110+30*sin((X+Y)/29)':"
               "b='100+35*cos(X/31-Y/13)'")
    e.ffmpeg("-f", "lavfi", "-i", f"color=black:size={half}x{height}:rate=10," + artwork,
             "-f", "lavfi", "-i", f"mandelbrot=size={half}x{height}:rate=10",
             "-filter_complex", "[0]trim=end_frame=1,loop=-1:1,setpts=N/TB/10[still];"
             "[still][1]hstack=shortest=1", "-t", 6, "-c:v", "ffv1", "-pix_fmt", "bgr0", clip)
    return clip


def still_change(frames, width=256, height=112, half=128):
    total, count = 0, 0
    for a, b in zip(frames, frames[1:]):
        for y in range(height):
            row = slice(3 * y * width, 3 * (y * width + half - 4))
            total += sum(abs(p - q) for p, q in zip(a[row], b[row]))
            count += 3 * (half - 4)
    return total / count


def flicker(tmp):
    clip = still_beside_motion(tmp)
    ref = e.raw_frames(clip, 256, 112)
    theirs = [bytes(GRID[v] for v in f) for f in e.ffmpeg_quantized(clip, 256, 112)]
    anchor = still_change(theirs)
    anchor_db = mean([e.psnr(r, t) for r, t in zip(ref, theirs)])
    print(f"flicker: still artwork beside motion, mean change of the still half a frame "
          f"(ffmpeg's per-frame palettes on the grid: {anchor:.2f} levels, {anchor_db:.2f} dB)")
    for dither in ("none", "ordered", "fs"):
        out = os.path.join(tmp, "opn.stm")
        r = e.run([tool, "encode", clip, "-o", out, "--dither", dither, "-y"])
        if r.returncode != 0:
            print(f"  --dither {dither:7}: {r.stderr.decode().strip()}")
            continue
        got = play(tmp, out)
        starts, _ = e.start_times("opening", len(got))
        shown_db = mean([e.psnr(ref[starts[k] * 10 // 1000], f) for k, f in enumerate(got)])
        used = []
        data = open(out, "rb").read()
        for k in range(len(got)):
            block, at = divmod(k, 8)
            offset = 32768 + block * 153600 + at * 14368
            words = struct.unpack(">16H", data[offset:offset + 32])
            used.append(len({0} | set(words[1:])))
        print(f"  --dither {dither:7}: {still_change(got):.2f} levels (goal: at most "
              f"{anchor:.2f}), PSNR {shown_db:.2f} dB, colours per record {mean(used):.1f} "
              f"(fewest {min(used)}; goal 16)")


def peak_run(argv):
    started = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(err.decode())
    return usage.ru_maxrss / 1024, time.monotonic() - started


def memory(tmp):
    peaks = []
    for minutes in args.long_minutes:
        clip = os.path.join(tmp, "long.mkv")
        e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=4",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
                 "-t", minutes * 60, "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
        peak, took = peak_run([tool, "encode", clip, "-o", os.path.join(tmp, "opn.stm"), "-y"])
        peaks.append(peak)
        print(f"memory: {minutes} minutes, peak {peak:.1f} MB ({took:.1f} s)")
        os.remove(clip)
    print(f"memory: {args.long_minutes[1]} minutes against {args.long_minutes[0]}: "
          f"{peaks[1] / peaks[0]:.3f} x (goal: within 1.10)")
    clip = os.path.join(tmp, "4k.mp4")
    e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25", "-t", 12,
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip)
    peak, took = peak_run([tool, "encode", clip, "-o", os.path.join(tmp, "opn.stm"), "-y"])
    started = time.monotonic()
    e.ffmpeg("-i", clip, "-f", "null", "-")
    decode = time.monotonic() - started
    print(f"memory: 12 s of 3840 x 2160, peak {peak:.1f} MB (goal: under 400) on "
          f"{len(os.sched_getaffinity(0))} cores; {took:.1f} s, ffmpeg's decoding alone "
          f"{decode:.1f} s ({took / decode:.2f} x)")
    os.remove(clip)


def pinned(argv):
    return (["taskset", "-c", args.cores] if args.cores else []) + argv


def timed(argv):
    started = time.monotonic()
    r = subprocess.run(pinned(argv), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode())
    return time.monotonic() - started


def spread(values, form="{:.2f}"):
    ordered = sorted(values)
    middle = ordered[len(ordered) // 2] if len(ordered) % 2 else \
        (ordered[len(ordered) // 2 - 1] + ordered[len(ordered) // 2]) / 2
    return "/".join(form.format(v) for v in (ordered[0], middle, ordered[-1])), middle


def speed_clips(tmp):
    testsrc = os.path.join(tmp, "long.mp4")
    e.ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=320x240:rate={RATE}",
             "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=48000", "-t", 130,
             "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-c:a", "aac", testsrc)
    # A still picture of many shades (a fractal with grain, as a photograph
    # has), panned and zoomed the way slideshows move, over a chord that beats.
    panned = os.path.join(tmp, "panned.mp4")
    e.ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=1440x960:rate=25:end_scale=0.3",
             "-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.5*t))"
             "+0.2*sin(2*PI*330*t+sin(2*PI*5*t))|0.3*sin(2*PI*277*t)+0.2*sin(2*PI*165*t)"
             ":s=44100:c=stereo",
             "-filter_complex", "[0]trim=end_frame=1,noise=alls=10,"
             "zoompan=z='1+0.4*sin(on/150)':x='(iw-iw/zoom)*(0.5+0.5*sin(on/90))'"
             ":y='(ih-ih/zoom)*(0.5+0.5*cos(on/120))':d=750:s=640x480:fps=25,format=yuv420p[v]",
             "-map", "[v]", "-map", "1", "-t", 30, "-c:v", "libx264", "-preset", "fast",
             "-c:a", "aac", panned)
    return (("testsrc2 320 x 240, 130 s", testsrc, 130), ("panned picture 640 x 480, 30 s", panned, 30))


def load():
    """The machine's load average over 1, 5 and 15 minutes: other work
    running beside these figures moves them."""
    return " ".join(f"{v:.1f}" for v in os.getloadavg())


def speed(tmp):
    where = f"cores {args.cores}" if args.cores else f"{len(os.sched_getaffinity(0))} cores"
    print(f"speed: wall times in s, min/median/max of {args.runs} runs on {where}, each run "
          f"beside ffmpeg decoding the same file alone (goals: 50 x real time, at most 2 x ffmpeg)")
    print(f"  load average before: {load()}")
    for name, clip, seconds in speed_clips(tmp):
        ours, theirs, ratios = [], [], []
        for _ in range(args.runs):
            ours.append(timed([tool, "encode", clip, "-o", os.path.join(tmp, "opn.stm"), "-y"]))
            theirs.append(timed(["ffmpeg", "-v", "error", "-i", clip, "-f", "null", "-"]))
            ratios.append(ours[-1] / theirs[-1])
        ours_text, ours_median = spread(ours)
        theirs_text, _ = spread(theirs)
        ratio_text, _ = spread(ratios)
        print(f"  {name}: encode {ours_text} ({seconds / ours_median:.0f} x real time at the "
              f"median), ffmpeg {theirs_text}, encode / ffmpeg {ratio_text}")
    print(f"  load average after: {load()}")


tmp = tempfile.mkdtemp(prefix="veldrin-bench-encode-")
try:
    if "pictures" in only:
        print(f"pictures: {SECONDS} s clips at {RATE} a second as openings, mean PSNR per frame")
        for source in ("testsrc2", "smptebars"):
            for dither in ("none", "ordered", "fs"):
                ours, theirs, grid, frames = quality(tmp, source, dither)
                print(f"  {source:9} --dither {dither:7}: encode {ours:6.2f} dB, ffmpeg 16 "
                      f"colours {theirs:6.2f} dB, difference {ours - theirs:+.2f} dB over "
                      f"{frames} frames; every pixel on the grid {grid:6.2f} dB"
                      + (" (goal: within 1.0 dB of ffmpeg)" if dither == "none" else ""))
    if "loudness" in only:
        loudness(tmp)
    if "flicker" in only:
        flicker(tmp)
    if "memory" in only:
        memory(tmp)
    if "speed" in only:
        speed(tmp)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
