"""veldrin-tool export and info against the player on the recording double.

For a generated sample of each kind, fake_player runs the player on the test
double and writes out the window's client area after every copy and every
buffer handed to the wave-out device. The export of the same file must show
those pictures pixel for pixel (.mkv decoded by FFmpeg, and the PNGs of a
folder), at the frames' virtual start times (read back with ffprobe), with
the soundtrack that the submission rule gives for those buffers (.wav, and
the .mkv's own track). The start times come from the player's arithmetic,
computed here: a frame starts at the first whole millisecond at which the
wait of the frame before ends.
"""
import array
import json
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
fake_player = os.path.join(args.build, "tests", "fake_player")
checks = Checks()

RATES = {"opening": 32000, "ending": 32000, "lms": 11000}
# Enough frames for each kind's cases: opening chunks cut by the next, the
# ending stream's switch to small frames at 579, LMS past its silent first
# chunk (frames 0-11).
FRAMES = {"opening": 40, "ending": 600, "lms": 40}
BUFFER_SAMPLES = 65535


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


MS = f32(0.001)  # the player's seconds per millisecond, as a double


def frame_duration(kind, frame):
    if kind == "lms":
        return f32(0.0625)
    if kind == "ending" and 579 <= frame < 2079:
        return f32(1.0 / 15.0)
    return f32(0.125)


def start_times(kind, frames):
    """Each frame's start and the end, in ms: the first whole millisecond at
    which reading * 0.001f - frameStart (a float) reaches the duration."""
    starts, t = [], 0
    for frame in range(frames):
        starts.append(t)
        frame_start = f32(t * MS)
        duration = frame_duration(kind, frame)
        m = t
        while m * MS - frame_start < duration:
            m += 1
        t = m
    return starts, t


def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], capture_output=True, timeout=600, **kwargs)


def heard(kind, walk, sound, starts, end):
    """The soundtrack by the rule: each buffer from its first sample at its
    submission's time until the next one or its end, silence between."""
    rate = RATES[kind]
    out = array.array("h", bytes(2 * (end * rate // 1000)))
    subs = [line.split() for line in walk if line.startswith("submission")]
    offset = 0
    times = []
    for _, before, length in subs:
        times.append(starts[int(before)] * rate // 1000)
    for j, (_, before, length) in enumerate(subs):
        samples = array.array("h")
        samples.frombytes(sound[offset:offset + int(length)])
        offset += int(length)
        begin = times[j]
        stop = min(begin + len(samples), times[j + 1] if j + 1 < len(times) else len(out), len(out))
        out[begin:stop] = samples[:stop - begin]
    return out


def wav_samples(path):
    with wave.open(path, "rb") as w:
        ok = w.getnchannels() == 1 and w.getsampwidth() == 2
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
        return samples, w.getframerate(), ok


def decoded_frames(media, width, height):
    """RGB pictures of a video file or of a PNG pattern, decoded by FFmpeg."""
    # Every frame as it is: the raw output would otherwise be resampled to a
    # constant rate.
    out = run(["ffmpeg", "-v", "error", "-i", media, "-fps_mode", "passthrough", "-f", "rawvideo",
               "-pix_fmt", "rgb24", "-"])
    if out.returncode != 0:
        return None
    size = width * height * 3
    return [out.stdout[i:i + size] for i in range(0, len(out.stdout), size)]


def first_difference(got, expected, size):
    frames = len(expected) // size
    for i in range(frames):
        if i >= len(got) or got[i] != expected[i * size:(i + 1) * size]:
            return i
    return None if len(got) == frames else frames


def packet_times(media):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
               "packet=pts_time", "-of", "csv=p=0", media])
    return sorted(round(float(t) * 1000) for t in out.stdout.decode().split())


def listing(folder):
    return sorted(os.listdir(folder))


tmp = tempfile.mkdtemp(prefix="veldrin-export-")
try:
    for kind in ("opening", "ending", "lms"):
        frames = FRAMES[kind]
        folder = os.path.join(tmp, kind)
        os.mkdir(folder)
        path = movie.make_sample(args.build, kind, frames, folder)
        seen = os.path.join(folder, "seen")
        os.mkdir(seen)
        r = run([fake_player, path, seen])
        if not checks.check(r.returncode == 0, f"{kind}: fake_player runs"):
            print(r.stderr.decode())
            continue
        walk = open(os.path.join(seen, "walk.txt")).read().splitlines()
        width, height = map(int, walk[0].split()[1:])
        size = width * height * 3
        expected = open(os.path.join(seen, "frames.rgb"), "rb").read()
        checks.check(int(walk[1].split()[1]) == frames, f"{kind}: the double saw {frames} frames")
        starts, end = start_times(kind, frames)
        sound = heard(kind, walk, open(os.path.join(seen, "sound.raw"), "rb").read(), starts, end)

        # .mkv: lossless pictures at their start times, and the soundtrack.
        mkv = os.path.join(folder, "out.mkv")
        r = run([tool, "export", path, "-o", mkv])
        if checks.check(r.returncode == 0 and r.stderr == b"", f"{kind}: export .mkv"):
            got = decoded_frames(mkv, width, height)
            diff = first_difference(got or [], expected, size)
            checks.check(diff is None, f"{kind}: .mkv frames equal the double's pixel for pixel"
                         + ("" if diff is None else f" (first difference: frame {diff})"))
            checks.check(packet_times(mkv) == starts, f"{kind}: .mkv timestamps are the start times")
            probe = json.loads(run(["ffprobe", "-v", "error", "-show_format", "-show_streams",
                                    "-of", "json", mkv]).stdout)
            codecs = sorted(s["codec_name"] for s in probe["streams"])
            checks.check(codecs == ["ffv1", "pcm_s16le"], f"{kind}: .mkv holds FFV1 and PCM")
            checks.check(round(float(probe["format"]["duration"]) * 1000) == end,
                         f"{kind}: .mkv lasts to the end, {end} ms")
            track = run(["ffmpeg", "-v", "error", "-i", mkv, "-map", "0:a", "-f", "s16le", "-"])
            track_samples = array.array("h")
            track_samples.frombytes(track.stdout)
            checks.check(track_samples == sound, f"{kind}: .mkv soundtrack equals the rule's")
        else:
            print(r.stderr.decode())

        # .wav: the soundtrack alone.
        wav = os.path.join(folder, "out.wav")
        r = run([tool, "export", path, "-o", wav])
        if checks.check(r.returncode == 0, f"{kind}: export .wav"):
            samples, rate, mono16 = wav_samples(wav)
            checks.check(mono16 and rate == RATES[kind], f"{kind}: .wav is 16-bit mono at {rate} Hz")
            checks.check(samples == sound, f"{kind}: .wav equals the rule's soundtrack sample for sample")

            # The named places of the rule, found by the chunks' own headers.
            found = movie.find_chunk_starts(samples)
            at = {position: index for position, index in found}
            rate = RATES[kind]
            if kind == "opening":
                s8, s16 = starts[8] * rate // 1000, starts[16] * rate // 1000
                checks.check(at.get(s8) == 1 and at.get(s16) == 2,
                             "opening: chunk 1 starts at frame 8, chunk 2 at frame 16")
                checks.check(s16 - s8 < 32768 and samples[s16 - 1] == sound[s16 - 1] != 0,
                             "opening: chunk 1 is cut by chunk 2 before its own end")
            elif kind == "lms":
                s12 = starts[12] * rate // 1000
                checks.check(all(v == 0 for v in samples[:s12]),
                             "lms: silence until frame 12")
                checks.check(at.get(s12) == 1, "lms: chunk 1 is heard from frame 12")
            else:
                s576, s579 = starts[576] * rate // 1000, starts[579] * rate // 1000
                checks.check(at.get(s576) == 72, "ending: chunk 72 starts at frame 576")
                checks.check(all(v == 0 for v in samples[s579:s579 + 16]) and
                             at.get(s579 + 16) == 72,
                             "ending: the switch at frame 579 cuts chunk 72 and plays it again "
                             "after 16 samples of silence")

        # A folder: numbered PNGs, the WAV and the start times beside them.
        out_dir = os.path.join(folder, "pictures") + "/"
        r = run([tool, "export", path, "-o", out_dir])
        if checks.check(r.returncode == 0, f"{kind}: export to a folder"):
            names = listing(out_dir)
            pngs = [n for n in names if n.endswith(".png")]
            checks.check(len(pngs) == frames and pngs[0] == "frame-000000.png" and
                         "soundtrack.wav" in names, f"{kind}: {frames} PNGs and the WAV")
            got = decoded_frames(os.path.join(out_dir, "frame-%06d.png"), width, height)
            diff = first_difference(got or [], expected, size)
            checks.check(diff is None, f"{kind}: PNGs equal the double's frames"
                         + ("" if diff is None else f" (first difference: frame {diff})"))
            times = open(os.path.join(out_dir, "timestamps.txt")).read().split("\n")[1:-1]
            checks.check([int(t) for t in times] == starts, f"{kind}: timestamps.txt")
            samples, _, _ = wav_samples(os.path.join(out_dir, "soundtrack.wav"))
            checks.check(samples == sound, f"{kind}: the folder's WAV equals the rule's")

        # .mp4 at twice the size: H.264 and AAC, the same times.
        mp4 = os.path.join(folder, "out.mp4")
        r = run([tool, "export", path, "-o", mp4, "--scale", "2"])
        if checks.check(r.returncode == 0, f"{kind}: export .mp4 --scale 2"):
            probe = json.loads(run(["ffprobe", "-v", "error", "-show_streams", "-of", "json",
                                    mp4]).stdout)
            video = [s for s in probe["streams"] if s["codec_type"] == "video"][0]
            audio = [s for s in probe["streams"] if s["codec_type"] == "audio"][0]
            checks.check((video["codec_name"], video["width"], video["height"]) ==
                         ("h264", 2 * width, 2 * height), f"{kind}: .mp4 is H.264 at twice the size")
            checks.check(audio["codec_name"] == "aac", f"{kind}: .mp4 sound is AAC")
            checks.check(packet_times(mp4) == starts, f"{kind}: .mp4 timestamps are the start times")

    # --scale: each pixel becomes an N x N block.
    opening = os.path.join(tmp, "opening", "opn.stm")
    scaled = os.path.join(tmp, "scaled.mkv")
    r = run([tool, "export", opening, "-o", scaled, "--scale", "3"])
    if checks.check(r.returncode == 0, "export --scale 3"):
        small = decoded_frames(os.path.join(tmp, "opening", "out.mkv"), 256, 112)
        big = decoded_frames(scaled, 768, 336)
        ok = len(big) == len(small)
        for f in (0, len(small) - 1):
            for y in range(336):
                src = small[f][(y // 3) * 256 * 3:(y // 3 + 1) * 256 * 3]
                row = b"".join(src[x * 3:x * 3 + 3] * 3 for x in range(256))
                ok = ok and big[f][y * 768 * 3:(y + 1) * 768 * 3] == row
        checks.check(ok, "--scale 3 enlarges by nearest neighbour")

    # info: the same walk, in lines and in JSON, with the ending's sections.
    os.mkdir(os.path.join(tmp, "long"))
    ending = movie.make_sample(args.build, "ending", 2100, os.path.join(tmp, "long"))
    starts, end = start_times("ending", 2100)
    r = run([tool, "info", ending, "--json"])
    info = json.loads(r.stdout) if r.returncode == 0 else {}
    checks.check(info.get("kind") == "ending" and info.get("frames") == 2100 and
                 info.get("duration_ms") == end and info.get("size") == os.path.getsize(ending),
                 "info --json: kind, frames, duration and size")
    sections = [(s["picture"], s["first_frame"], s["start_ms"]) for s in info.get("sections", [])]
    checks.check(sections == [("full-size", 0, 0), ("small", 579, starts[579]),
                              ("full-size", 2079, starts[2079])],
                 "info --json: the sections start at frames 0, 579 and 2079")
    r = run([tool, "info", ending])
    text = r.stdout.decode()
    checks.check(r.returncode == 0 and "kind: ending" in text and "frames: 2100" in text and
                 "section: small frames 579-2078" in text, "info: plain lines")
    renamed = os.path.join(tmp, "long", "movie.bin")
    os.rename(ending, renamed)
    r = run([tool, "info", renamed, "--kind", "ending", "--json"])
    checks.check(r.returncode == 0 and json.loads(r.stdout)["frames"] == 2100,
                 "info --kind: a file under another name")

    # Errors: one line naming the culprit, a nonzero exit, nothing left behind.
    errors = os.path.join(tmp, "errors")
    os.mkdir(errors)
    unnamed = os.path.join(errors, "movie.bin")
    shutil.copy(opening, unnamed)
    cases = (
        ("a missing input", [os.path.join(errors, "opn.stm"), "-o", os.path.join(errors, "a.mkv")],
         "opn.stm: No such file or directory"),
        ("an input named like no movie", [unnamed, "-o", os.path.join(errors, "a.mkv")],
         "movie.bin: not named like a movie"),
        ("a folder as input", [errors, "-o", os.path.join(errors, "a.mkv")], "not a movie file"),
        ("an unknown extension", [opening, "-o", os.path.join(errors, "a.avi")],
         "a.avi: unknown kind of output"),
        ("an unwritable OUT", [opening, "-o", os.path.join(errors, "no", "such", "a.mkv")],
         "a.mkv: No such file or directory"),
        ("a folder OUT that is not empty", [opening, "-o", tmp + "/"], "not empty"),
        ("OUT a folder without /", [opening, "-o", errors], "is a folder"),
    )
    for name, argv, reason in cases:
        before = listing(errors)
        r = run([tool, "export"] + argv)
        err = r.stderr.decode()
        checks.check(r.returncode != 0 and err.count("\n") == 1 and
                     err.startswith("veldrin-tool: ") and reason in err,
                     f"error for {name}: {err.strip()}")
        checks.check(listing(errors) == before, f"nothing left behind after {name}")
    r = run([tool, "export", unnamed, "-o", os.path.join(errors, "b.wav"), "--kind", "opening"])
    checks.check(r.returncode == 0 and os.path.exists(os.path.join(errors, "b.wav")),
                 "export --kind: a file under another name")

    # On a terminal: a progress line with the frames the movie holds.
    primary, secondary = pty.openpty()
    r = subprocess.run([tool, "export", opening, "-o", os.path.join(tmp, "progress.wav")],
                       stdout=subprocess.DEVNULL, stderr=secondary, timeout=600)
    os.close(secondary)
    shown = b""
    while True:
        try:
            data = os.read(primary, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
    os.close(primary)
    last = shown.decode(errors="replace").replace("\r\n", "\n").split("\r")[-1]
    frames = FRAMES["opening"]
    checks.check(r.returncode == 0 and f"export: {frames}/{frames} frames" in last and
                 " fps" in last, f"progress line on a terminal: {last.strip()}")

    # Help for the tool and each command.
    for argv in (["--help"], ["export", "--help"], ["info", "--help"]):
        r = run([tool] + argv)
        checks.check(r.returncode == 0 and b"usage: veldrin-tool" in r.stdout,
                     f"veldrin-tool {' '.join(argv)}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
