"""The Linux programs' --version and --help: the project's version from
CMake, exit code 0, and nothing of a window (they answer with no display)."""
import os
import re
import subprocess

from xenv import Checks, parse_args

args = parse_args()
checks = Checks()


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        match = re.search(r"project\(\s*veldrin\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1)


version = project_version(args.source)
env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}

# (program, arguments, what stdout must match)
CASES = [
    ("veldrin", ["--version"], rf"\Aveldrin {re.escape(version)}\n\Z"),
    ("veldrin", ["--help"], r"\Ausage: veldrin FILE\n"),
    ("veldrin-tool", ["--version"], rf"\Aveldrin-tool {re.escape(version)}\n\Z"),
]
for program, argv, pattern in CASES:
    run = subprocess.run([os.path.join(args.build, program)] + argv, env=env,
                         capture_output=True, text=True, timeout=30)
    what = f"{program} {' '.join(argv)}"
    checks.check(run.returncode == 0, f"{what} exits 0 (got {run.returncode})")
    checks.check(re.search(pattern, run.stdout) is not None, f"{what} prints {run.stdout!r}")

# The words answer only as the whole command line: with a second word it is a
# path again, which with no display cannot open a window (255).
run = subprocess.run([os.path.join(args.build, "veldrin"), "--version", "opn.stm"], env=env,
                     capture_output=True, text=True, timeout=30)
checks.check(run.returncode == 255 and "veldrin 0" not in run.stdout,
             f"veldrin --version opn.stm is a path, not the version (got {run.returncode})")
checks.done()
