"""veldrin-tool picture of a movie: a loose file or IMAGE//PATH, played by
the player itself up to the frame asked for.

- For each kind, the picture of a generated sample at a few frames (the
  first, one inside, the last; for the ending the last full-size frame and
  small frames after it) equals the sample form's `picture KIND FRAME`.
- A movie that is not a sample (one from `encode`): its picture is the
  frame that `export` writes for it, and not the sample's; --kind plays a
  movie whose name the player would not know.
- Inside an ISO and a BIN/CUE image, by name alone and by path, the picture
  equals that of the loose file.
- Errors, one line and a nonzero exit, no OUT and nothing left in $TMPDIR: a
  frame past the end (loose and inside an image), a missing movie, a name
  the image does not hold, a frame that is not a number.
"""
import os
import shutil
import subprocess
import tempfile

import disc_images
import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()

# (kind, frames of the sample, frames whose pictures are compared): the
# ending's small section starts at frame 579.
SAMPLES = (
    ("opening", 40, (0, 1, 17, 39)),
    ("ending", 600, (0, 578, 579, 590, 599)),
    ("lms", 30, (0, 13, 29)),
)


def run(*argv, env=None):
    return subprocess.run([tool] + [str(a) for a in argv], capture_output=True, env=env,
                          timeout=300)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def picture(movie_or_kind, frame, out, *options, env=None):
    """The PPM's bytes, or None with the run's stderr."""
    if os.path.exists(out):
        os.remove(out)
    r = run("picture", movie_or_kind, frame, out, *options, env=env)
    if r.returncode != 0 or not os.path.exists(out):
        return None, r.stderr.decode(errors="replace")
    return read(out), ""


tmp = tempfile.mkdtemp(prefix="veldrin-picture-")
try:
    own_tmp = os.path.join(tmp, "own-tmp")
    os.mkdir(own_tmp)
    env = dict(os.environ, TMPDIR=own_tmp)
    out = os.path.join(tmp, "got.ppm")
    ref = os.path.join(tmp, "ref.ppm")

    # ---- samples of each kind against the sample form
    loose = {}
    for kind, frames, compared in SAMPLES:
        folder = os.path.join(tmp, kind)
        os.mkdir(folder)
        loose[kind] = movie.make_sample(args.build, kind, frames, folder=folder)
        for frame in compared:
            got, err = picture(loose[kind], frame, out)
            want, _ = picture(kind, frame, ref)
            checks.check(got is not None and got == want,
                         f"{kind} frame {frame}: the movie's picture is the sample's {err}")

    # ---- a movie that is not a sample: the frame export writes for it
    clip = os.path.join(tmp, "clip.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=10", "-t", "1", "-c:v", "ffv1", clip],
                   check=True)
    encoded = os.path.join(tmp, "encoded", "opn.stm")
    os.mkdir(os.path.dirname(encoded))
    r = run("encode", clip, "-o", encoded)
    assert r.returncode == 0, r.stderr
    pngs = os.path.join(tmp, "pngs") + "/"
    r = run("export", encoded, "-o", pngs)
    assert r.returncode == 0, r.stderr
    renamed = os.path.join(tmp, "encoded", "clip.bin")
    shutil.copy(encoded, renamed)
    for frame in (0, 5):
        exported = subprocess.run(
            ["ffmpeg", "-v", "error", "-nostdin", "-i", os.path.join(pngs, f"frame-{frame:06d}.png"),
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
        for what, argv in (("by its name", [encoded]),
                           ("--kind for a name the player does not know",
                            [renamed, "--kind", "opening"])):
            got, err = picture(argv[0], frame, out, *argv[1:], env=env)
            sample, _ = picture("opening", frame, ref)
            pixels = movie.parse_ppm(got)[2] if got else None
            checks.check(got is not None and pixels == exported and got != sample
                         and os.listdir(own_tmp) == [],
                         f"an encoded movie {what}, frame {frame}: the picture is export's frame, "
                         f"not the sample's {err}")

    # ---- inside disc images
    disc = os.path.join(tmp, "disc")
    os.makedirs(os.path.join(disc, "FMV"))
    shutil.copy(loose["opening"], os.path.join(disc, "FMV", "OPN.STM"))
    shutil.copy(loose["ending"], os.path.join(disc, "GOODEND.STM"))
    iso = os.path.join(tmp, "game.iso")
    disc_images.make_iso(disc, iso)
    cue = os.path.join(tmp, "game.cue")
    disc_images.iso_to_bin(iso, os.path.join(tmp, "game.bin"), cue, mode=2, audio_seconds=1)
    # (image, path inside, loose file, frame)
    INSIDE = (
        (iso, "opn.stm", loose["opening"], 17),
        (iso, "FMV/OPN.STM;1", loose["opening"], 39),
        (cue, "opn.stm", loose["opening"], 0),
        (cue, "goodend.stm", loose["ending"], 590),
    )
    for image, inner, original, frame in INSIDE:
        got, err = picture(image + "//" + inner, frame, out, env=env)
        want, _ = picture(original, frame, ref)
        checks.check(got is not None and got == want and os.listdir(own_tmp) == [],
                     f"{os.path.basename(image)}//{inner} frame {frame}: the loose file's picture, "
                     f"nothing left in $TMPDIR {err} {os.listdir(own_tmp)}")

    # ---- errors: (case, movie, frame, what the line says)
    ERRORS = (
        ("a frame past the end", loose["opening"], 40, "frame 40 is past the movie's end"),
        ("a frame past the end inside an image", iso + "//opn.stm", 1000,
         "frames 0 to 39"),
        ("a missing movie", os.path.join(tmp, "nowhere", "opn.stm"), 0, "No such file"),
        ("a name the image does not hold", iso + "//live1.lms", 0, "FMV/OPN.STM, GOODEND.STM"),
        ("a frame that is not a number", loose["opening"], "x", "not a frame number"),
    )
    for case, source, frame, needle in ERRORS:
        if os.path.exists(out):
            os.remove(out)
        r = run("picture", source, frame, out, env=env)
        lines = r.stderr.decode(errors="replace").splitlines()
        checks.check(r.returncode != 0 and len(lines) == 1 and lines[0].startswith("veldrin-tool: ")
                     and needle in lines[0] and not os.path.exists(out)
                     and not any(n.startswith(".got.ppm") for n in os.listdir(tmp)) and os.listdir(own_tmp) == [],
                     f"error, {case}: one line, exit {r.returncode}, no OUT {lines}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
