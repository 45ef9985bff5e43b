"""The Linux programs' --version and --help: the project's version from
CMake, exit code 0, and nothing of a window (they answer with no display).
The player's --help names every key and variable its manual page lists."""
import os
import re
import shlex
import subprocess

from xenv import Checks, parse_args

args = parse_args()
checks = Checks()


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        match = re.search(r"project\(\s*veldrin\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1)


def manual_words(source):
    """The keys of veldrin(1)'s KEYS and the variables of its ENVIRONMENT:
    each tag of a list there, split at its commas and "...", as "Alt+1",
    "double-click", "Right arrow", "VELDRIN_ZOOM"."""
    with open(os.path.join(source, "man", "veldrin.1")) as f:
        lines = f.read().splitlines()
    words = []
    section = None
    for n, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:].strip()
        elif line == ".TP" and section in ("KEYS", "ENVIRONMENT") and n + 1 < len(lines):
            macro, _, rest = lines[n + 1].partition(" ")
            parts = shlex.split(rest)
            # .B sets its words as one text; .BR alternates fonts with no space.
            text = " ".join(parts) if macro == ".B" else "".join(parts)
            for word in re.split(r",|\.\.\.", text):
                word = re.sub(r"^an? ", "", word.strip())
                if word:
                    words.append(word)
    return words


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

words = manual_words(args.source)
helped = subprocess.run([os.path.join(args.build, "veldrin"), "--help"], env=env,
                        capture_output=True, text=True, timeout=30).stdout
missing = [w for w in words
           if not re.search(r"(?<![\w+])" + re.escape(w) + r"(?![\w+])", helped)]
checks.check(words and not missing,
             f"veldrin --help names each key and variable of veldrin(1) {words} (missing {missing})")

# The words answer only as the whole command line: with a second word it is a
# path again, which with no display cannot open a window (255).
run = subprocess.run([os.path.join(args.build, "veldrin"), "--version", "opn.stm"], env=env,
                     capture_output=True, text=True, timeout=30)
checks.check(run.returncode == 255 and "veldrin 0" not in run.stdout,
             f"veldrin --version opn.stm is a path, not the version (got {run.returncode})")
checks.done()
