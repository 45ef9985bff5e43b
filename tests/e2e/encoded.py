"""Movies made by veldrin-tool encode, and what the player must make of them.

Import-only, standard library only: FFmpeg's programs generate the inputs and
decode the outputs; the player's clock arithmetic and the chunk rule are
computed here.
"""
import array
import math
import os
import struct
import subprocess

RATES = {"opening": 32000, "ending": 32000, "lms": 11000}
SIZES = {"opening": (256, 112), "ending": (256, 112), "lms": (128, 128)}
SMALL = (120, 80)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


MS = f32(0.001)


def duration(kind, frame):
    if kind == "lms":
        return f32(0.0625)
    if kind == "ending" and 579 <= frame < 2079:
        return f32(1.0 / 15.0)
    return f32(0.125)


def start_times(kind, frames):
    """Each frame's start in ms on the player's clock, and the end."""
    starts, t = [], 0
    for frame in range(frames):
        starts.append(t)
        frame_start = f32(t * MS)
        m = t
        while m * MS - frame_start < duration(kind, frame):
            m += 1
        t = m
    return starts, t


def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], capture_output=True, timeout=600, **kwargs)


def ffmpeg(*argv):
    r = run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + list(argv))
    if r.returncode != 0:
        raise RuntimeError("ffmpeg " + " ".join(map(str, argv)) + ": " + r.stderr.decode())
    return r.stdout


def raw_frames(source, width, height, filters=None, only=None):
    """The frames of a video or image pattern as RGB bytes, each scaled to
    width x height (bicubic, as the encoder scales): all of them, or those
    numbered in `only`, by number."""
    chain = f"scale={width}:{height}:flags=bicubic"
    picked = sorted(set(only)) if only is not None else None
    if picked is not None:
        chain = "select='" + "+".join(f"eq(n\\,{j})" for j in picked) + "'," + chain
    if filters:
        chain += "," + filters
    out = ffmpeg("-i", source, "-vf", chain, "-fps_mode", "passthrough",
                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-")
    size = width * height * 3
    frames = [out[i:i + size] for i in range(0, len(out), size)]
    return frames if picked is None else dict(zip(picked, frames))


def ffmpeg_quantized(source, width, height, only=None):
    """FFmpeg's own 16-colour quantization of each frame, palette per frame."""
    return raw_frames(source, width, height,
                      "split[a][b];[a]palettegen=max_colors=16:stats_mode=single[p];"
                      "[b][p]paletteuse=new=1:dither=none", only)


def encode_and_export(tool, clip, out, folder, dither):
    """Encodes clip into out with --dither DITHER and exports the movie into
    folder: (the encode's run, the export's run, or the encode's again when
    it failed)."""
    r = run([tool, "encode", clip, "-o", out, "--dither", dither, "-y"])
    return r, (run([tool, "export", out, "-o", folder]) if r.returncode == 0 else r)


def exported_frames(folder, width, height):
    """The PNGs of an export folder as RGB bytes, in order."""
    return raw_frames(os.path.join(folder, "frame-%06d.png"), width, height)


def crop(data, width, x0, y0, w, h):
    out = bytearray()
    for y in range(y0, y0 + h):
        out += data[3 * (y * width + x0):3 * (y * width + x0 + w)]
    return bytes(out)


def psnr(a, b):
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    if se == 0:
        return 99.0
    return 10 * math.log10(255 * 255 * len(a) / se)


def luma(rgb):
    return bytes((77 * rgb[i] + 150 * rgb[i + 1] + 29 * rgb[i + 2] + 128) >> 8
                 for i in range(0, len(rgb), 3))


def wav_samples(path):
    import wave
    with wave.open(path, "rb") as w:
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
        return samples, w.getframerate()


def resampled(source, rate, seconds):
    """The input's sound at rate, one channel, floats -1 to 1, by FFmpeg."""
    out = ffmpeg("-i", source, "-vn", "-ac", "1", "-ar", rate, "-t", seconds, "-f", "f32le", "-")
    samples = array.array("f")
    samples.frombytes(out)
    return samples


def snr(pairs):
    """Signal-to-noise ratio in dB of (reference, got) pairs."""
    s = sum(x * x for x, _ in pairs)
    n = sum((x - y) * (x - y) for x, y in pairs)
    return 99.0 if n == 0 else 10 * math.log10(s / n)


def sample_at(ms, rate):
    return ms * rate // 1000
