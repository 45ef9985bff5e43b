"""veldrin-tool loads no FFmpeg library (nor libimagequant): the commands
that need them are veldrin-tool-media, which veldrin-tool becomes for them.
Its help of those commands is the media program's own, and where the media
program is missing only those commands fail, saying so."""
import os
import shutil
import subprocess
import tempfile

from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
media = os.path.join(args.build, "veldrin-tool-media")
checks = Checks()
MEDIA_LIBRARIES = ("libavformat", "libavcodec", "libavutil", "libswscale", "libswresample",
                   "libimagequant", "libx264")


def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=120,
                          **kwargs)


# Every library the loader maps for veldrin-tool, its dependencies' too.
loaded = run(["ldd", tool]).stdout
found = [name for name in MEDIA_LIBRARIES if name in loaded]
checks.check(not found, f"veldrin-tool loads none of FFmpeg's libraries ({found or 'none'})")
checks.check("libavcodec" in run(["ldd", media]).stdout, "veldrin-tool-media loads libavcodec")

listed = run([tool, "--help"]).stdout
for command in ("encode", "export", "thumbnail"):
    checks.check(f"  {command} " in listed, f"--help lists {command}")
    ours, theirs = run([tool, command, "--help"]), run([media, command, "--help"])
    checks.check(ours.returncode == 0 and ours.stdout == theirs.stdout,
                 f"{command} --help is the media program's own")

tmp = tempfile.mkdtemp(prefix="veldrin-media-program-")
try:
    # veldrin-tool alone, without the media program beside it or installed.
    alone = os.path.join(tmp, "bin", "veldrin-tool")
    os.mkdir(os.path.dirname(alone))
    shutil.copy(tool, alone)
    movie = os.path.join(tmp, "opn.stm")
    made = run([alone, "sample", "opening", movie, "--frames", "16"])
    checks.check(made.returncode == 0, "without the media program: sample works")
    walked = run([alone, "walk", "opening", "--frames", "4"])
    checks.check(walked.returncode == 0 and walked.stdout, "without the media program: walk works")
    told = run([alone, "info", movie])
    checks.check(told.returncode == 0, "without the media program: info works")
    out = os.path.join(tmp, "out.wav")
    r = run([alone, "export", movie, "-o", out])
    checks.check(r.returncode == 1 and "veldrin-tool: cannot run veldrin-tool-media for export" in
                 r.stderr and not os.path.exists(out),
                 f"without the media program: export fails and says why ({r.stderr.strip()})")
    # Through veldrin-tool, a media command's exit code is its own.
    r = run([tool, "export", movie])
    checks.check(r.returncode == 2 and "export needs -o OUT" in r.stderr,
                 "a media command's usage error keeps its exit code 2")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
