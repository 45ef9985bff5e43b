"""How veldrin-tool treats the outputs it writes.

- An existing output, for each command that writes one (sample, picture of
  a sample and of a movie, export, encode, extract): -y replaces it, -n keeps it; with neither the
  tool asks on a terminal (a pty; answered y, answered n, or interrupted by
  SIGINT) and refuses without one. A refusal is one line on stderr and a
  nonzero exit, and leaves the old file as it was and nothing beside it.
- An output that is a symbolic link is written through the link: the file it
  leads to is replaced (or made), the link stays a link.
- .mp4 is enlarged 4 times unless --scale says otherwise; ffprobe reads the size.
- --fps N: frames N a second apart in ffprobe, each the picture of the
  variable-rate export at its instant, and as many as fit the movie.
- Usage errors exit 2: --scale or --fps with .wav, -y with -n, sample with a
  kind that is none.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile

import disc_images
import movie
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()
signal.signal(signal.SIGINT, signal.default_int_handler)

OLD = b"an output made before, to be kept unless replacing it is allowed\n"
PROMPT = "File '{}' already exists. Overwrite? [y/N]"
HANG = 300  # seconds: a guard against a hung tool, not a measure of speed


def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=HANG, **kwargs)


def on_terminal(argv, answer):
    """Runs argv with a pty for its stdin and stderr; once it asks, answers
    with `answer` (a line), or with SIGINT when answer is None. Returns the
    exit code and everything the terminal showed."""
    master, slave = os.openpty()
    proc = subprocess.Popen([str(a) for a in argv], stdin=slave, stderr=slave,
                            stdout=subprocess.DEVNULL)
    os.close(slave)
    shown = b""
    answered = False
    while True:
        ready, _, _ = select.select([master], [], [], HANG)
        if not ready:
            proc.kill()
            break
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: every holder of the terminal's other end is gone
            break
        if not data:
            break
        shown += data
        if not answered and b"Overwrite? [y/N] " in shown:
            answered = True
            if answer is None:
                proc.send_signal(signal.SIGINT)
            else:
                os.write(master, answer.encode())
    code = proc.wait(timeout=HANG)
    os.close(master)
    return code, shown.decode(errors="replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


def one_line(stderr, out):
    return stderr.count("\n") == 1 and stderr.startswith("veldrin-tool: ") and out in stderr


tmp = tempfile.mkdtemp(prefix="veldrin-manners-")
try:
    # Fixtures: a short opening, a short clip for encode, a disc image holding
    # the opening.
    opening = movie.make_sample(args.build, "opening", 16, folder=tmp)
    clip = os.path.join(tmp, "clip.mkv")
    r = run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=160x120:rate=10", "-t", "1", "-c:v", "ffv1", clip])
    assert r.returncode == 0, r.stderr
    disc = os.path.join(tmp, "disc")
    os.mkdir(disc)
    shutil.copy(opening, os.path.join(disc, "OPN.STM"))
    iso = os.path.join(tmp, "game.iso")
    disc_images.make_iso(disc, iso)

    # (command, OUT's name in its folder, argv for an OUT in folder)
    commands = [
        ("sample", "opn.stm", lambda f: ["sample", "opening", os.path.join(f, "opn.stm"),
                                         "--frames", 8]),
        ("picture", "p.ppm", lambda f: ["picture", "opening", 3, os.path.join(f, "p.ppm")]),
        ("picture of a movie in an image", "p.ppm",
         lambda f: ["picture", iso + "//opn.stm", 3, os.path.join(f, "p.ppm")]),
        ("export", "out.wav", lambda f: ["export", opening, "-o", os.path.join(f, "out.wav")]),
        ("encode", "opn.stm", lambda f: ["encode", clip, "-o", os.path.join(f, "opn.stm")]),
        ("extract", "OPN.STM", lambda f: ["extract", iso, "opn.stm", "-o", f]),
    ]
    # (case, options, answer on a terminal or "" for none, replaced, exit codes)
    cases = [
        ("-y replaces", ["-y"], "", True, {0}),
        ("-n keeps", ["-n"], "", False, {1}),
        ("no terminal: refused", [], "", False, {1}),
        ("asked, y replaces", [], "y\n", True, {0}),
        ("asked, n keeps", [], "n\n", False, {1}),
        ("asked, a bare Return keeps", [], "\n", False, {1}),
        # Killed by the signal, or 130 where the tool had begun to catch it.
        ("asked, SIGINT keeps", [], None, False, {130, -signal.SIGINT}),
    ]
    for name, out_name, argv in commands:
        fresh = os.path.join(tmp, name + "-fresh")
        os.mkdir(fresh)
        r = run([tool] + argv(fresh))
        made = os.path.join(fresh, out_name)
        checks.check(r.returncode == 0 and os.path.exists(made) and r.stderr == "",
                     f"{name}: a new output is written without a word {r.stderr}")
        for case, options, answer, replaced, codes in cases:
            folder = os.path.join(tmp, f"{name}-{len(os.listdir(tmp))}")
            os.mkdir(folder)
            out = os.path.join(folder, out_name)
            with open(out, "wb") as f:
                f.write(OLD)
            full = [tool] + argv(folder) + options
            if answer == "":
                r = run(full)
                code, stderr, asked = r.returncode, r.stderr, True
                told = replaced or one_line(stderr, out)
            else:
                code, stderr = on_terminal(full, answer)
                asked = PROMPT.format(out) in stderr
                told = replaced or answer is None or out in stderr
            now = read(out)
            ok = (code in codes and asked and told and leftovers(folder) == [] and
                  (now != OLD and now == read(made) if replaced else now == OLD))
            checks.check(ok, f"{name}, {case}: exit {code}, "
                             f"{'replaced' if now != OLD else 'kept'} {stderr.strip()!r}")

    # Through a symbolic link: (case, links as (name, target), the link given,
    # the file written, options).
    link_cases = [
        ("a link to a file elsewhere", [("opn.stm", "../real/movie.stm")],
         "opn.stm", "real/movie.stm", ["-y"]),
        ("a chain of two links", [("opn.stm", "hop.stm"), ("hop.stm", "../real/movie.stm")],
         "opn.stm", "real/movie.stm", ["-y"]),
        ("a link to nothing yet: made, nothing asked", [("opn.stm", "../real/new.stm")],
         "opn.stm", "real/new.stm", []),
    ]
    reference = read(movie.make_sample(args.build, "opening", 8, folder=tempfile.mkdtemp(dir=tmp)))
    for case, links, given, written, options in link_cases:
        root = tempfile.mkdtemp(dir=tmp)
        os.mkdir(os.path.join(root, "links"))
        os.mkdir(os.path.join(root, "real"))
        with open(os.path.join(root, "real", "movie.stm"), "wb") as f:
            f.write(OLD)
        for link, target in links:
            os.symlink(target, os.path.join(root, "links", link))
        out = os.path.join(root, "links", given)
        r = run([tool, "sample", "opening", out, "--frames", 8] + options)
        target = os.path.join(root, written)
        still_links = all(os.path.islink(os.path.join(root, "links", link)) for link, _ in links)
        ok = (r.returncode == 0 and still_links and os.path.isfile(target) and
              read(target) == reference and
              leftovers(os.path.join(root, "links")) == leftovers(os.path.join(root, "real")) == [])
        checks.check(ok, f"link: {case}: {written} written, the links stay links {r.stderr}")
    root = tempfile.mkdtemp(dir=tmp)
    target = os.path.join(root, "movie.stm")
    with open(target, "wb") as f:
        f.write(OLD)
    link = os.path.join(root, "opn.stm")
    os.symlink("movie.stm", link)
    r = run([tool, "sample", "opening", link, "--frames", 8])
    checks.check(r.returncode == 1 and one_line(r.stderr, link) and read(target) == OLD,
                 f"link: the file a link leads to counts as existing {r.stderr.strip()!r}")

    # Picture sizes: (OUT, options, width, height).
    for out_name, options, width, height in (
            ("a.mp4", [], 1024, 448),
            ("b.mp4", ["--scale", "2"], 512, 224),
            ("c.mp4", ["--scale", "1"], 256, 112),
            ("d.mkv", [], 256, 112)):
        out = os.path.join(tmp, out_name)
        r = run([tool, "export", opening, "-o", out] + options)
        p = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                 "stream=width,height", "-of", "csv=p=0", out])
        got = p.stdout.strip()
        checks.check(r.returncode == 0 and got == f"{width},{height}",
                     f"{out_name} {' '.join(options) or '(no --scale)'}: {got}, "
                     f"expected {width},{height} {r.stderr}")

    # --fps: a constant rate on the player's timeline.
    def frame_times(path):
        p = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                 "frame=pts_time", "-of", "json", path])
        return [float(f["pts_time"]) for f in json.loads(p.stdout)["frames"]]

    def pictures(path, width, height):
        p = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-fps_mode",
                            "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                           capture_output=True, timeout=HANG)
        size = width * height * 3
        return [p.stdout[i:i + size] for i in range(0, len(p.stdout), size)]

    vfr = os.path.join(tmp, "vfr.mkv")
    run([tool, "export", opening, "-o", vfr])
    vfr_ms = [round(t * 1000) for t in frame_times(vfr)]
    p = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", vfr])
    end_ms = round(float(p.stdout) * 1000)
    vfr_pictures = pictures(vfr, 256, 112)
    spacings = {round(b - a, 3) for a, b in zip(vfr_ms, vfr_ms[1:])}
    checks.check(len(spacings) > 1, f"the opening's own frames are unevenly spaced {spacings}")
    counts = {}
    for out_name, fps in (("cfr25.mkv", 25), ("cfr20.mkv", 20), ("cfr25.mp4", 25),
                          ("cfr30.mp4", 30)):
        out = os.path.join(tmp, out_name)
        r = run([tool, "export", opening, "-o", out, "--fps", fps, "--scale", 1])
        times = frame_times(out)
        ticks = [k for k in range(end_ms * fps // 1000 + 2)
                 if vfr_ms[0] * fps <= k * 1000 < end_ms * fps]
        even = len(times) > 1 and all(abs(t - k / fps) < 1e-4 for t, k in zip(times, ticks))
        p = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                 "stream=r_frame_rate", "-of", "csv=p=0", out])
        checks.check(r.returncode == 0 and even and len(times) == len(ticks) and
                     p.stdout.strip() == f"{fps}/1",
                     f"--fps {fps} {out_name}: {len(times)} frames 1/{fps} s apart "
                     f"(expected {len(ticks)}), rate {p.stdout.strip()} {r.stderr}")
        counts[out_name] = len(times)
        if out_name.endswith(".mkv"):
            # Lossless: each frame is the variable-rate export's picture at its instant.
            got = pictures(out, 256, 112)
            current = [max(i for i, ms in enumerate(vfr_ms) if ms * fps <= k * 1000)
                       for k in ticks]
            same = len(got) == len(ticks) and all(g == vfr_pictures[i]
                                                  for g, i in zip(got, current))
            repeated = len(set(current)) < len(current)
            checks.check(same and repeated and set(current) == set(range(len(vfr_ms))),
                         f"--fps {fps}: each frame shows the player's picture at its instant, "
                         f"every picture at least once, some repeated")

    # Usage errors: (argv, the line's start).
    wav = os.path.join(tmp, "u.wav")
    for argv, start in (
            (["export", opening, "-o", wav, "--scale", "2"], "veldrin-tool: --scale"),
            (["export", opening, "-o", wav, "--fps", "25"], "veldrin-tool: --fps"),
            (["export", opening, "-o", os.path.join(tmp, "f") + "/", "--fps", "25"],
             "veldrin-tool: --fps"),
            (["export", opening, "-o", os.path.join(tmp, "u.mkv"), "--fps", "0"],
             "veldrin-tool: --fps"),
            (["sample", "opening", os.path.join(tmp, "u.stm"), "-y", "-n"], "veldrin-tool: -y"),
            (["sample", "credits", os.path.join(tmp, "u.stm")], "veldrin-tool: credits: ")):
        r = run([tool] + argv)
        checks.check(r.returncode == 2 and r.stderr.startswith(start) and r.stderr.count("\n") == 1
                     and not any(n.startswith("u.") for n in os.listdir(tmp)),
                     f"usage error, exit 2: {' '.join(map(str, argv[3:] or argv))} "
                     f"{r.stderr.strip()!r}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
