"""veldrin-tool export writes the same bytes as the build these hashes were
recorded from (export_bytes.txt), whatever the number of cores: PNG pictures
are encoded side by side, and a folder must still hold the files one encoder
at a time wrote. The ending's 700 frames give every thread many pictures and
cross the switch to small frames."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "export_bytes.txt")
update = "--update" in sys.argv
checks = Checks()
FRAMES = {"opn.stm": ("opening", 60), "goodend.stm": ("ending", 700), "live1.lms": ("lms", 60)}


def digest(path):
    if path.endswith(".mkv"):
        r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy",
                            "-f", "streamhash", "-"], capture_output=True, check=True)
        return hashlib.sha256(r.stdout).hexdigest()
    if os.path.isdir(path):
        # As sha256sum prints a folder's files, in name order.
        lines = "".join(f"{hashlib.sha256(open(os.path.join(path, n), 'rb').read()).hexdigest()}"
                        f"  {n}\n" for n in sorted(os.listdir(path)))
        return hashlib.sha256(lines.encode()).hexdigest()
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


rows = []
for line in open(table):
    if line.strip() and not line.startswith("#"):
        expected, case = line.rstrip("\n").split("  ", 1)
        rows.append((expected, case))

tmp = tempfile.mkdtemp(prefix="veldrin-export-bytes-")
try:
    for name, (kind, frames) in FRAMES.items():
        movie.make_sample(args.build, kind, frames, tmp)
    got_rows = []
    for expected, case in rows:
        name, out, *options = case.split()
        target = os.path.join(tmp, "out", out)
        shutil.rmtree(os.path.join(tmp, "out"), ignore_errors=True)
        os.mkdir(os.path.join(tmp, "out"))
        r = subprocess.run([tool, "export", os.path.join(tmp, name), "-o", target, *options],
                           capture_output=True, timeout=600)
        if not checks.check(r.returncode == 0, f"{case}: exports"):
            print(r.stderr.decode(errors="replace"))
            continue
        got = digest(target.rstrip("/"))
        got_rows.append((got, case))
        checks.check(update or got == expected, f"{case}: the same bytes as recorded")
    if update:
        header = [line for line in open(table) if line.startswith("#")]
        with open(table, "w") as f:
            f.writelines(header)
            f.writelines(f"{h}  {case}\n" for h, case in got_rows)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
