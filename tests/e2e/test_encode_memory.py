"""veldrin-tool encode holds what it works on in bounded memory: the stream is
written as it is made, so the peak resident size of an encode does not grow
with the input's length. An input twice as long peaks within 10% (and 8 MB)
of the shorter one, in the same run.
"""
import os
import shutil
import subprocess
import tempfile

import encoded as e
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
MINUTES = (4, 8)


def peak_kb(argv):
    """Peak resident size of one run, from the kernel's own count for it."""
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss, err.decode()


tmp = tempfile.mkdtemp(prefix="veldrin-encode-memory-")
try:
    peaks = {}
    for minutes in MINUTES:
        clip = os.path.join(tmp, f"clip{minutes}.mkv")
        e.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=4",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
                 "-t", minutes * 60, "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
        out = os.path.join(tmp, "opn.stm")
        code, peak, err = peak_kb([tool, "encode", clip, "-o", out, "-y"])
        frames = (os.path.getsize(out) // 153600) * 8 if code == 0 else 0
        checks.check(code == 0 and frames >= minutes * 60 * 7,
                     f"{minutes} minutes encode ({err.strip()!r})")
        peaks[minutes] = peak
    short, long = (peaks.get(m, 0) for m in MINUTES)
    checks.check(short > 0 and long <= short * 1.10 + 8192,
                 f"peak resident size: {short / 1024:.1f} MB for {MINUTES[0]} minutes, "
                 f"{long / 1024:.1f} MB for {MINUTES[1]} (within 10% and 8 MB)")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
