"""scripts/play with no display: the player runs inside an X server of its
own, where nobody can press OK on a message box. It still ends, prints the
player's message and passes the player's exit code on; a movie plays as
before.
"""
import os
import shutil
import signal
import subprocess
import tempfile

import movie
from xenv import Checks, parse_args

args = parse_args()
play = os.path.join(args.source, "scripts", "play")
checks = Checks()

# Only to stop a hang; the checks are that it ends and with what.
SAFETY = 120

UNSUPPORTED = "File is unsupported at this time"


def missing(folder):
    return os.path.join(folder, "missing", "opn.stm")


def unsupported(folder):
    path = os.path.join(folder, "intro.stm")
    open(path, "wb").close()
    return path


def sample(folder):
    return movie.make_sample(args.build, "opening", 24, folder)


# (what, file, exit code, text on stderr)
CASES = [
    ("a missing file", missing, 1, "File Cannot Be Opened"),
    ("an unsupported name", unsupported, 255, UNSUPPORTED),
    # Whether the screenshot catches it depends on the machine's load; the
    # sound is recorded from the start.
    ("a sample movie of 3 s", sample, 0, "play: sound: "),
]

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
tmp = tempfile.mkdtemp(prefix="veldrin-play-")
try:
    for what, make, code, text in CASES:
        path = make(tmp)
        proc = subprocess.Popen([play, path], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            _, err = proc.communicate(timeout=SAFETY)
            got = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
            got = None
        err = err.decode(errors="replace")
        checks.check(got is not None, f"{what}: scripts/play ends")
        if not checks.check(got == code, f"{what}: with the player's exit code {code} ({got})"):
            print(err[-2000:])
        checks.check(text in err, f"{what}: {text!r} printed")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
