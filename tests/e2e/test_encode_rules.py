"""veldrin-tool encode: the palette rules, inputs and ranges, and the error
table, each case played back through export.

Palettes: entry 0 is black in every record, a flat colour comes back as its
nearest on the 12-bit grid, letterbox bars are black, and pictures of exactly
15 grid colours and black (the sample movie's) come back exactly.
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


def make_clip(path, seconds):
    e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
             "-f", "lavfi", "-i", "aevalsrc=sin(2*PI*440*t):s=44100",
             "-t", seconds, "-c:v", "ffv1", "-c:a", "pcm_s16le", path)


tmp = tempfile.mkdtemp(prefix="veldrin-encode-rules-")
try:
    # Palette rules: entry 0 black in every record, flat colours come back as
    # their nearest on the grid, and letterbox bars are black.
    folder = os.path.join(tmp, "palette")
    os.mkdir(folder)
    for colour, fit, expected, bars in (
            ("0xFFFFFF", "letterbox", (225, 225, 225), True),
            ("0x080808", "crop", (15, 15, 15), False),
            ("0x0764C8", "letterbox", (0, 105, 195), True),
            ("0x0764C8", "stretch", (0, 105, 195), False),
            ("0x000000", "stretch", (0, 0, 0), False)):
        clip = os.path.join(folder, "flat.mkv")
        e.ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:size=320x240:rate=10", "-t", "1",
                 "-c:v", "ffv1", "-pix_fmt", "bgr0", clip)
        out = os.path.join(folder, "opn.stm")
        r = e.run([tool, "encode", clip, "-o", out, "--fit", fit, "-y"])
        stream_bytes = open(out, "rb").read() if r.returncode == 0 else b""
        words = [struct.unpack(">H", stream_bytes[row["offset"]:row["offset"] + 2])[0]
                 for row in movie.walk(args.build, "opening", 8) if row["step"] == "record"]
        shot = os.path.join(folder, "shot") + "/"
        shutil.rmtree(shot, ignore_errors=True)
        e.run([tool, "export", out, "-o", shot])
        picture = e.exported_frames(shot, 256, 112)[0]
        pixel = lambda x, y: tuple(picture[3 * (y * 256 + x):3 * (y * 256 + x) + 3])
        if bars:
            # 4:3 in 256 x 112: 149 columns of picture from column 53.
            ok = pixel(0, 50) == pixel(52, 50) == (0, 0, 0) and pixel(53, 50) == expected \
                and pixel(201, 50) == expected and pixel(202, 50) == pixel(255, 50) == (0, 0, 0)
        else:
            ok = all(pixel(x, y) == expected for x in (0, 128, 255) for y in (0, 56, 111))
        checks.check(r.returncode == 0 and ok and words and all(w == 0 for w in words),
                     f"palette: {colour} with --fit {fit} shows {expected}"
                     f"{' between black bars' if bars else ''}, word 0 is 0 in every record")

    # A frame of exactly 15 grid colours and black comes back exactly: the
    # sample movie's pictures as the input.
    folder = os.path.join(tmp, "exact")
    os.mkdir(folder)
    count = 24
    for k in range(count):
        e.run([tool, "picture", "opening", k, os.path.join(folder, f"pic{k:04d}.ppm")])
    clip = os.path.join(folder, "pictures.mkv")
    e.ffmpeg("-framerate", 8, "-i", os.path.join(folder, "pic%04d.ppm"), "-c:v", "ffv1", clip)
    out = os.path.join(folder, "opn.stm")
    r = e.run([tool, "encode", clip, "-o", out])
    e.run([tool, "export", out, "-o", os.path.join(folder, "frames") + "/"])
    got = e.exported_frames(os.path.join(folder, "frames"), 256, 112)
    exact = [k for k in range(count)
             if k < len(got) and got[k] == movie.expected_picture(args.build, "opening", k).data]
    checks.check(r.returncode == 0 and len(exact) == count == len(got),
                 f"palette: 15 grid colours and black come back exactly ({len(exact)} of {count})")

    # Inputs and ranges: a folder of PNGs (25 a second), --start and --duration.
    folder = os.path.join(tmp, "range")
    os.mkdir(folder)
    pngs = os.path.join(folder, "pngs")
    os.mkdir(pngs)
    e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", 10,
             os.path.join(pngs, "p%03d.png"))
    clip = os.path.join(folder, "clip.mkv")
    make_clip(clip, 5.0)

    def frames_of(argv):
        out = os.path.join(folder, "opn.stm")
        r = e.run([tool, "encode"] + argv + ["-o", out, "-y"])
        shutil.rmtree(os.path.join(folder, "f"), ignore_errors=True)
        x = e.run([tool, "export", out, "-o", os.path.join(folder, "f") + "/"])
        if r.returncode != 0 or x.returncode != 0:
            return []
        return e.exported_frames(os.path.join(folder, "f"), 256, 112)

    checks.check(len(frames_of([pngs])) == 4, "a folder of 10 PNGs at 25 a second: 4 frames")
    whole = frames_of([clip])
    part = frames_of([clip, "--start", "1", "--duration", "2"])
    checks.check(len(part) == 16, f"--start 1 --duration 2: 16 frames (got {len(part)})")
    # Palettes follow from frame to frame, so the same input frame may come out
    # in other colours: frame 0 is nearest to frame 8, not to its neighbours.
    near = [e.psnr(part[0], whole[k]) for k in (7, 8, 9)] if part and len(whole) > 9 else []
    checks.check(near and near[1] > max(near[0], near[2]),
                 "--start 1: frame 0 shows what frame 8 (1001 ms) shows without it "
                 f"(PSNR to frames 7, 8, 9: {[round(x, 1) for x in near]})")
    checks.check(len(frames_of([clip, "--kind", "opening"])) == 40,
                 "--kind opening writes an opening under its own name")

    # Errors: one line, naming the file; nothing left behind.
    folder = os.path.join(tmp, "errors")
    os.mkdir(folder)
    junk = os.path.join(folder, "junk.bin")
    open(junk, "wb").write(b"not a movie at all " * 40)
    wav = os.path.join(folder, "tone.wav")
    e.ffmpeg("-f", "lavfi", "-i", "sine=frequency=440", "-t", 1, wav)
    silent = os.path.join(folder, "silent.mkv")
    e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-t", 1, "-c:v", "ffv1", silent)
    empty = os.path.join(folder, "empty")
    os.mkdir(empty)
    missing = os.path.join(folder, "missing.mp4")
    out = os.path.join(folder, "opn.stm")
    for argv, code, line in (
            ([missing, "-o", out], 1, f"veldrin-tool: {missing}: No such file or directory"),
            ([junk, "-o", out], 1, f"veldrin-tool: {junk}: Invalid data found when processing input"),
            ([wav, "-o", out], 1, f"veldrin-tool: {wav}: no video stream"),
            ([empty, "-o", out], 1, f"veldrin-tool: {empty}: a folder with no PNG files"),
            ([silent, "--audio", silent, "-o", out], 1, f"veldrin-tool: {silent}: no audio stream"),
            ([silent, "-o", os.path.join(folder, "intro.stm")], 1,
             f"veldrin-tool: {os.path.join(folder, 'intro.stm')}: not a movie's name"),
            ([silent, "--kind", "credits", "-o", out], 2, "veldrin-tool: credits: unknown kind"),
            ([silent, "--start", "9", "-o", out], 1,
             f"veldrin-tool: {silent}: no pictures from the start on"),
            ([silent, "-o", os.path.join(folder, "gone", "opn.stm")], 1,
             f"veldrin-tool: {os.path.join(folder, 'gone', 'opn.stm')}: "),
            ([silent, "--fit", "zoom", "-o", out], 2, "veldrin-tool: --fit takes letterbox, crop or stretch"),
            ([silent, "--dither", "bayer", "-o", out], 2,
             "veldrin-tool: --dither takes none, ordered or fs"),
            ([silent, "--start", "-1", "-o", out], 2, "veldrin-tool: --start takes seconds"),
            ([silent, "--gain", "loud", "-o", out], 2, "veldrin-tool: --gain takes decibels"),
            ([silent, "--gain", "nan", "-o", out], 2, "veldrin-tool: --gain takes decibels"),
            ([silent, "--duration", "0", "-o", out], 2, "veldrin-tool: --duration takes seconds"),
            ([silent, "--sharpen", "-o", out], 2, "veldrin-tool: unknown option '--sharpen'"),
            ([silent], 2, "veldrin-tool: encode needs -o OUT")):
        before = sorted(os.listdir(folder))
        r = e.run([tool, "encode"] + argv)
        err = r.stderr.decode()
        left = sorted(set(os.listdir(folder)) - set(before))
        checks.check(r.returncode == code and err.startswith(line) and err.count("\n") == 1
                     and not left,
                     f"error: {' '.join(os.path.basename(a) for a in argv)} -> {err.strip()!r}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
