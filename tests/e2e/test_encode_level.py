"""veldrin-tool encode: the sound keeps its level.

A table of sources, mono, stereo and 5.1, each encoded as an opening and
heard back through export: what is heard has the RMS of ffmpeg's own `-ac 1`
downmix (into whole-number samples, where ffmpeg normalises the mix) within
0.5 dB, and material that peaks below full scale clips nothing and encodes
without a word. Mono at the kind's own rate comes back sample for sample
(unity gain). A sound that does clip is told in one line, with a gain that
keeps it, and that gain does.
"""
import array
import math
import os
import re
import shutil
import tempfile

import encoded as e
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
SECONDS = 3
RATE = e.RATES["opening"]

# name, channel layout, source rate, one expression per channel
CASES = (
    ("mono speech-like, peak -0.9 dBFS", "mono", 44100,
     ["0.9*sin(2*PI*220*t)*abs(sin(2*PI*3*t))"]),
    ("stereo dual mono, peak -0.9 dBFS", "stereo", 48000,
     ["0.9*sin(2*PI*300*t)*abs(sin(2*PI*2*t))"] * 2),
    ("stereo music-like, two voices", "stereo", 44100,
     ["0.7*sin(2*PI*440*t)", "0.7*sin(2*PI*554*t+1)"]),
    ("5.1 film-like", "5.1", 48000,
     ["0.5*sin(2*PI*330*t)", "0.5*sin(2*PI*440*t)", "0.8*sin(2*PI*200*t)",
      "0.6*sin(2*PI*40*t)", "0.3*sin(2*PI*660*t)", "0.3*sin(2*PI*770*t)"]),
)


def make_clip(path, layout, rate, expressions):
    e.ffmpeg("-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=10",
             "-f", "lavfi", "-i", f"aevalsrc={'|'.join(expressions)}:s={rate}:c={layout}",
             "-t", SECONDS, "-c:v", "ffv1", "-c:a", "pcm_s16le", path)


def heard(folder, clip, extra=()):
    out = os.path.join(folder, "opn.stm")
    r = e.run([tool, "encode", clip, "-o", out, "-y", *extra])
    wav = os.path.join(folder, "heard.wav")
    x = e.run([tool, "export", out, "-o", wav, "-y"]) if r.returncode == 0 else r
    samples = e.wav_samples(wav)[0] if x.returncode == 0 else array.array("h")
    return r, samples


def rms(values, scale):
    return math.sqrt(sum(v * v for v in values) / len(values)) / scale if values else 0.0


def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else -math.inf


def clipped_of(stderr):
    m = re.search(r"(\d+) of (\d+) samples clipped", stderr)
    return int(m.group(1)) if m else None


# The span compared: clear of both ends.
span = slice(RATE // 5, RATE * (SECONDS - 1))

tmp = tempfile.mkdtemp(prefix="veldrin-encode-level-")
try:
    for name, layout, rate, expressions in CASES:
        folder = os.path.join(tmp, layout + str(len(os.listdir(tmp))))
        os.mkdir(folder)
        clip = os.path.join(folder, "clip.mkv")
        make_clip(clip, layout, rate, expressions)
        anchor = array.array("h")
        anchor.frombytes(e.ffmpeg("-i", clip, "-vn", "-ac", 1, "-ar", RATE, "-f", "s16le", "-"))
        r, got = heard(folder, clip, ["--verbose"])
        err = r.stderr.decode()
        if not checks.check(len(got) > span.stop, f"{name}: encodes and plays"):
            print(err)
            continue
        theirs = rms(anchor[span], 32768)
        ours = rms(got[span], 32768)
        checks.check(abs(db(ours / theirs)) <= 0.5,
                     f"{name}: heard RMS {db(ours):.2f} dBFS, ffmpeg -ac 1 {db(theirs):.2f} dBFS "
                     f"(difference {db(ours / theirs):+.2f} dB, within 0.5)")
        checks.check(clipped_of(err) == 0 and "warning" not in err,
                     f"{name}: nothing clips and nothing is warned "
                     f"({clipped_of(err)} clipped{', ' + err.strip() if 'warning' in err else ''})")

    # Unity gain: mono at the kind's rate, every value a stream holds, comes
    # back as itself.
    folder = os.path.join(tmp, "unity")
    os.mkdir(folder)
    clip = os.path.join(folder, "clip.mkv")
    ramp = "floor(mod(t*32000\\,255)-127)*256/32768"
    e.ffmpeg("-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=10",
             "-f", "lavfi", "-i", f"aevalsrc={ramp}:s={RATE}:c=mono",
             "-t", 1, "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
    source = array.array("h")
    source.frombytes(e.ffmpeg("-i", clip, "-vn", "-f", "s16le", "-"))
    r, got = heard(folder, clip)
    n = RATE // 2
    differ = [i for i in range(n) if i >= len(got) or got[i] != source[i]]
    checks.check(r.returncode == 0 and len(source) >= n and not differ,
                 f"unity gain: every value -127..127 at {RATE} Hz comes back as itself "
                 f"({len(differ)} of {n} differ"
                 + (f", first at {differ[0]}: {source[differ[0]]} heard as "
                    f"{got[differ[0]] if differ[0] < len(got) else None}" if differ else "")
                 + ")")

    # Clipping: a full-scale square wave overshoots full scale once resampled;
    # one line says so and names a gain, and with that gain nothing clips.
    folder = os.path.join(tmp, "clip")
    os.mkdir(folder)
    clip = os.path.join(folder, "clip.mkv")
    e.ffmpeg("-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=10",
             "-f", "lavfi", "-i", "aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1):s=44100",
             "-t", 1, "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
    r, got = heard(folder, clip)
    err = r.stderr.decode()
    m = re.search(r"^veldrin-tool: warning: .*clip\.mkv: \d+ sound samples clipped "
                  r"\(peak [-+]\d+\.\d dBFS\); --gain (-?\d+\.\d) keeps them\n$", err)
    checks.check(r.returncode == 0 and m is not None and err.count("\n") == 1,
                 f"clipping: one line of warning naming a gain ({err.strip()!r})")
    if m:
        r, got = heard(folder, clip, ["--gain", m.group(1), "--verbose"])
        err = r.stderr.decode()
        checks.check(clipped_of(err) == 0 and "warning" not in err,
                     f"clipping: with --gain {m.group(1)} nothing clips ({clipped_of(err)})")
        loudest = max(abs(v) for v in got[span])
        checks.check(loudest >= 110 * 256, f"clipping: and the sound stays loud ({loudest})")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
