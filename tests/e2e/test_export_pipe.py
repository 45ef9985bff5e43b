"""veldrin-tool export MOVIE -o -: a stream into a pipe that FFmpeg reads
back to the same pictures, times and sound as the export to a file
(Matroska by default, --format wav too), and failures that say so
on standard error and in the exit code, never on standard output.
"""
import os
import pty
import subprocess
import tempfile

import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
scratch = tempfile.TemporaryDirectory()


def run(argv, **kw):
    return subprocess.run([str(a) for a in argv], capture_output=True, timeout=600, **kw)


def piped(movie_path, extra, reader):
    """veldrin-tool export -o - | reader; both results."""
    export = subprocess.Popen([tool, "export", movie_path, "-o", "-", *extra],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    read = subprocess.run(reader, stdin=export.stdout, capture_output=True, timeout=600)
    export.stdout.close()
    err = export.stderr.read()
    export.wait(600)
    return export.returncode, err.decode(errors="replace"), read


def frames(source, stdin=None):
    return ["ffmpeg", "-v", "error", "-i", source, "-map", "0:v", "-fps_mode", "passthrough",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]


def sound(source):
    return ["ffmpeg", "-v", "error", "-i", source, "-map", "0:a", "-f", "s16le", "-"]


def times(source):
    return ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
            "packet=pts_time", "-of", "csv=p=0", source]


for kind, count in (("opening", 40), ("ending", 600), ("lms", 40)):
    folder = os.path.join(scratch.name, kind)
    os.makedirs(folder)
    path = movie.make_sample(args.build, kind, count, folder)
    file_mkv = os.path.join(folder, "file.mkv")
    made = run([tool, "export", path, "-o", file_mkv])
    checks.check(made.returncode == 0, f"{kind}: the file export")
    want_frames = run(frames(file_mkv)).stdout
    want_sound = run(sound(file_mkv)).stdout
    want_times = run(times(file_mkv)).stdout
    code, err, got = piped(path, [], frames("-"))
    checks.check(code == 0 and err == "" and got.returncode == 0 and got.stdout == want_frames
                 and len(want_frames) > 0,
                 f"{kind}: -o - | ffmpeg gives the file export's frames "
                 f"({len(got.stdout)} of {len(want_frames)} bytes)")
    code, err, got = piped(path, [], sound("-"))
    checks.check(code == 0 and got.stdout == want_sound and len(want_sound) > 0,
                 f"{kind}: and its sound")
    code, err, got = piped(path, [], times("-"))
    checks.check(code == 0 and got.stdout == want_times, f"{kind}: and each frame's time")

    if kind == "opening":
        file_wav = os.path.join(folder, "file.wav")
        run([tool, "export", path, "-o", file_wav])
        want = run(["ffmpeg", "-v", "error", "-i", file_wav, "-f", "s16le", "-"]).stdout
        code, err, got = piped(path, ["--format", "wav"],
                               ["ffmpeg", "-v", "error", "-i", "-", "-f", "s16le", "-"])
        checks.check(code == 0 and got.stdout == want and len(want) > 0,
                     "--format wav: the WAV's samples")
        opening = path

# Failures: the message on standard error, the exit code, nothing on
# standard output.
big = os.path.join(scratch.name, "big", "opn.stm")
os.makedirs(os.path.dirname(big))
with open(big, "wb") as f:
    f.truncate(2**31 + 4096)
for name, argv, code_wanted in [
    ("a missing movie", [os.path.join(scratch.name, "none", "opn.stm"), "-o", "-"], 1),
    ("a movie past 2^31 bytes", [big, "-o", "-"], 1),
    ("--format png", [opening, "-o", "-", "--format", "png"], 2),
    ("--format mp4", [opening, "-o", "-", "--format", "mp4"], 2),
    ("--format with a file", [opening, "-o", os.path.join(scratch.name, "x.mkv"),
                              "--format", "mkv"], 2),
    ("--format nonsense", [opening, "-o", "-", "--format", "avi"], 2),
]:
    r = run([tool, "export", *argv])
    checks.check(r.returncode == code_wanted and r.stdout == b"" and r.stderr.strip() != b"",
                 f"{name}: exit {r.returncode}, {len(r.stdout)} bytes out, said: "
                 f"{r.stderr.decode(errors='replace').strip()[:120]}")

# A reader that goes away half-way: the export does not claim success.
export = subprocess.Popen([tool, "export", movie.make_sample(args.build, "ending", 300,
                                                             os.path.join(scratch.name, "big")),
                           "-o", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
export.stdout.read(4096)
export.stdout.close()
export.wait(600)
checks.check(export.returncode != 0, f"a reader that closes early: exit {export.returncode}")

# A terminal is refused rather than filled with binary.
leader, follower = pty.openpty()
r = subprocess.run([tool, "export", opening, "-o", "-"], stdout=follower, stderr=subprocess.PIPE,
                   timeout=600)
os.close(follower)
os.set_blocking(leader, False)
try:
    shown = os.read(leader, 65536)
except (BlockingIOError, OSError):
    shown = b""
os.close(leader)
checks.check(r.returncode == 1 and shown == b"" and b"terminal" in r.stderr,
             f"standard output a terminal: refused ({r.stderr.decode(errors='replace').strip()})")

scratch.cleanup()
checks.done()
