"""veldrin-tool export when it cannot finish, and names at the edges.

For each kind of output (.mkv, .mp4, .wav, a folder of PNGs) an export is
stopped by SIGINT, SIGTERM, a file-size limit, a full disk, and the removal
of the folder it writes into. Each must end with one line on stderr and a
nonzero exit (130 after SIGINT, 143 after SIGTERM), and leave nothing: no
OUT, no temporary file beside it, nothing in $TMPDIR (every case exports
with --kind, whose link to the movie lives there).

A signal is sent only while the export is known to be under way: once its
temporary output has begun to fill, the tool is stopped with SIGSTOP, the
temporary output is seen still unrenamed, and the signal is sent before it
goes on with SIGCONT. So it meets the export half way whatever the
machine's speed.

sample, which writes its movie whole or not at all through the same kind of
temporary file, is stopped by SIGINT and SIGTERM in the same way, with the
same results.

Also: an OUT whose name is 255 bytes long (NAME_MAX) is written, and info
--json prints valid JSON for file names that are not UTF-8.
"""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()

# Children get SIGINT's default action even if this test was started with it
# ignored (as a background job of a script is).
signal.signal(signal.SIGINT, signal.default_int_handler)

OUTPUTS = {"mkv": "out.mkv", "mp4": "out.mp4", "wav": "out.wav", "folder": "out/"}
# Long enough that each export takes a good while after it has begun to write.
LONG_FRAMES = 3000
FILE_LIMIT = 256 * 1024
DISK_SIZE = "1m"
HANG = 300  # seconds: a guard against a hung tool, not a measure of speed


def under_way(folder, out):
    """The export's temporary output beside OUT, once it holds data."""
    for name in os.listdir(folder):
        if not name.startswith("."):
            continue
        path = os.path.join(folder, name)
        try:
            if out.endswith("/"):
                if any(n.endswith(".png") for n in os.listdir(path)):
                    return path
            elif os.path.getsize(path) > 0:
                return path
        except FileNotFoundError:
            pass
    return None


def wait_until_under_way(proc, folder, out):
    while proc.poll() is None:
        path = under_way(folder, out)
        if path:
            return path
        time.sleep(0.001)
    return None


def state(pid):
    """The process's state letter: T when stopped, Z when it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return "Z"


def interrupt(proc, folder, out, signum):
    """Sends signum while the export is under way; a reason if it was not."""
    if not wait_until_under_way(proc, folder, out):
        return "the export ended before it had begun to write"
    proc.send_signal(signal.SIGSTOP)
    while state(proc.pid) not in ("T", "t", "Z"):
        time.sleep(0.001)
    if not under_way(folder, out) or os.path.exists(os.path.join(folder, out)):
        proc.send_signal(signal.SIGCONT)
        return "the export had finished before the signal"
    proc.send_signal(signum)
    proc.send_signal(signal.SIGCONT)
    return None


def remove_folder(proc, folder, out):
    if not wait_until_under_way(proc, folder, out):
        return "the export ended before it had begun to write"
    # New PNGs may land while the folder is being removed: again until it is gone.
    while os.path.exists(folder):
        shutil.rmtree(folder, ignore_errors=True)
    return None


def namespace_mount():
    """The command that runs a program with a small tmpfs mounted on a folder,
    or None and why not."""
    for prefix in (["unshare", "--user", "--map-root-user", "--mount"], ["unshare", "--mount"]):
        try:
            r = subprocess.run(prefix + ["sh", "-c", "mount -t tmpfs -o size=1k tmpfs /mnt"],
                               capture_output=True, timeout=60)
        except FileNotFoundError:
            return None, "no unshare"
        if r.returncode == 0:
            return prefix, None
    return None, "cannot mount a tmpfs in a namespace here: " + r.stderr.decode().strip()


MOUNT, NO_MOUNT = namespace_mount()
# Inside the namespace: mount the small disk on $1, run the rest, and list
# what the run left on that disk into $2 before the namespace goes away.
FULL_DISK_SCRIPT = ('disk=$1; list=$2; shift 2; mount -t tmpfs -o size=%s tmpfs "$disk" || exit 99; '
                    '"$@"; rc=$?; ls -A "$disk" > "$list"; exit $rc' % DISK_SIZE)

# condition: (expected exit code or None for any nonzero, text in the error)
CONDITIONS = {
    "SIGINT": (130, "interrupted by SIGINT"),
    "SIGTERM": (143, "interrupted by SIGTERM"),
    "a file-size limit": (None, "File too large"),
    "a full disk": (None, "No space left on device"),
    "its folder removed": (None, "No such file or directory"),
}


def how_it_ended(proc, problem, name, condition, out):
    """Waits for the tool to end. (True, the checks of its exit code and of its
    one line of error), or (False, the failed check of why the case did not
    run as meant)."""
    try:
        _, err = proc.communicate(timeout=HANG)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        problem = problem or "hung"
    if problem:
        return False, [(False, f"{name}: {problem}")]
    err = err.decode(errors="replace")
    code, reason = CONDITIONS[condition]
    return True, [(proc.returncode == code if code else proc.returncode > 0,
                   f"{name}: exit code {proc.returncode}"),
                  (err.count("\n") == 1 and err.startswith("veldrin-tool: ") and out in err and
                   reason in err, f"{name}: one line naming OUT and the cause: {err.strip()!r}")]


def failure_case(root, movie_path, condition, output):
    """Runs one export into its own folder; returns [(ok, what)]."""
    name = f"{output} with {condition}"
    case = os.path.join(root, f"{output}-{condition}".replace(" ", "-"))
    folder = os.path.join(case, "o")
    tmpdir = os.path.join(case, "tmp")
    os.makedirs(folder)
    os.makedirs(tmpdir)
    out = OUTPUTS[output]
    argv = [tool, "export", movie_path, "--kind", "opening", "-o", os.path.join(folder, out)]
    env = dict(os.environ, TMPDIR=tmpdir)
    left_on_disk = None
    if condition == "a file-size limit":
        argv = ["prlimit", f"--fsize={FILE_LIMIT}:{FILE_LIMIT}", "--"] + argv
    elif condition == "a full disk":
        listing = os.path.join(case, "left")
        argv = MOUNT + ["sh", "-c", FULL_DISK_SCRIPT, "sh", folder, listing] + argv
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problem = None
    if condition in ("SIGINT", "SIGTERM"):
        problem = interrupt(proc, folder, out, getattr(signal, condition))
    elif condition == "its folder removed":
        problem = remove_folder(proc, folder, out)
    ran, results = how_it_ended(proc, problem, name, condition, out)
    if not ran:
        return results
    if condition == "a full disk":
        with open(listing) as f:
            left_on_disk = f.read().split()
        results.append((left_on_disk == [], f"{name}: nothing left on the disk: {left_on_disk}"))
    elif condition == "its folder removed":
        results.append((not os.path.exists(folder), f"{name}: the folder stays removed"))
    else:
        left = os.listdir(folder)
        results.append((left == [], f"{name}: nothing left beside OUT: {left}"))
    left = os.listdir(tmpdir)
    results.append((left == [], f"{name}: nothing left in TMPDIR: {left}"))
    return results


# Frames of an opening sample that takes long to write: close to 2 GB, of
# which an interrupted run writes only the beginning.
SAMPLE_FRAMES = 100000


def sample_interrupt_case(root, condition):
    """sample stopped by a signal while it writes; returns [(ok, what)]."""
    name = f"sample with {condition}"
    folder = os.path.join(root, f"sample-{condition}")
    os.makedirs(folder)
    out = "opn.stm"
    proc = subprocess.Popen([tool, "sample", "opening", os.path.join(folder, out),
                             "--frames", str(SAMPLE_FRAMES)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problem = interrupt(proc, folder, out, getattr(signal, condition))
    ran, results = how_it_ended(proc, problem, name, condition, out)
    if ran:
        left = os.listdir(folder)
        results.append((left == [], f"{name}: nothing left beside OUT: {left}"))
    return results


def long_name_case(root, movie_path, output):
    """An OUT of exactly NAME_MAX bytes."""
    folder = os.path.join(root, "long-" + output)
    os.makedirs(folder)
    ending = OUTPUTS[output].replace("out", "")
    base = "n" * (255 - len(ending.rstrip("/"))) + ending
    r = subprocess.run([tool, "export", movie_path, "-o", os.path.join(folder, base)],
                       capture_output=True, timeout=HANG)
    name = base.rstrip("/")
    ok = r.returncode == 0 and os.listdir(folder) == [name] and len(name) == 255
    if ok and output == "folder":
        ok = "frame-000000.png" in os.listdir(os.path.join(folder, name))
    return [(ok, f"{output}: an OUT of 255 bytes is written, and alone "
             f"({r.stderr.decode(errors='replace').strip()})")]


# info --json on names that are not UTF-8: what a UTF-8 decoder with
# replacement shows (one U+FFFD for each broken piece), and valid UTF-8 as it is.
ODD_NAMES = (
    ("Latin-1 bytes", b"caf\xe9.bin"),
    ("bytes that start no character", b"\xff\xfe\x80.bin"),
    ("a sequence cut short", b"\xe2\x82.bin"),
    ("a sequence cut short at the end", b"movie-\xf0\x9f\x8e"),
    ("an overlong form", b"\xc0\xaf\xe0\x80\xaf.bin"),
    ("an encoded surrogate", b"\xed\xa0\x80.bin"),
    ("past U+10FFFF", b"\xf4\x90\x80\x80.bin"),
    ("valid UTF-8 and JSON's own escapes", "é-🎬-\"-\\-\x01-\x7f.bin".encode()),
)


def json_case(root, short_movie, label, name):
    folder = os.path.join(root, "json").encode()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    shutil.copy(short_movie, path)
    r = subprocess.run([tool.encode(), b"info", b"--json", b"--kind", b"opening", path],
                       capture_output=True, timeout=HANG)
    try:
        info = json.loads(r.stdout.decode("utf-8"))
    except ValueError as e:
        return [(False, f"info --json on {label}: valid JSON ({e}: {r.stdout!r})")]
    expected = path.decode("utf-8", errors="replace")
    return [(r.returncode == 0 and info.get("file") == expected and info.get("frames") == 40,
             f"info --json on {label}: \"file\" is {info.get('file')!r}")]


tmp = tempfile.mkdtemp(prefix="veldrin-export-failures-")
try:
    os.mkdir(os.path.join(tmp, "long"))
    os.mkdir(os.path.join(tmp, "short"))
    long_movie = movie.make_sample(args.build, "opening", LONG_FRAMES, os.path.join(tmp, "long"))
    renamed = os.path.join(tmp, "long", "movie.bin")
    os.rename(long_movie, renamed)
    short_movie = movie.make_sample(args.build, "opening", 40, os.path.join(tmp, "short"))
    if NO_MOUNT:
        print(f"skip: the full-disk cases ({NO_MOUNT})")
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for condition in CONDITIONS:
            if condition == "a full disk" and NO_MOUNT:
                continue
            for output in OUTPUTS:
                jobs.append(pool.submit(failure_case, tmp, renamed, condition, output))
        for condition in ("SIGINT", "SIGTERM"):
            jobs.append(pool.submit(sample_interrupt_case, tmp, condition))
        for output in OUTPUTS:
            jobs.append(pool.submit(long_name_case, tmp, short_movie, output))
        for label, name in ODD_NAMES:
            jobs.append(pool.submit(json_case, tmp, short_movie, label, name))
        for job in jobs:
            for ok, what in job.result():
                checks.check(ok, what)
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
