"""veldrin-tool on disc images made to attack it: names that are paths, a
folder that holds itself, a movie too large to play, control characters.

Each image is built here (xorriso, then a directory record edited where no
tool writes such a thing). Every disc command is run on each, with -y too;
each must end with one line and a non-zero exit in bounded time, and every
file outside the output folder and the temporary folder must be byte for
byte as it was, the bait file named by the image above all.
"""
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile

import disc_images
from xenv import Checks, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()

# A short root: absolute names must fit a Joliet name.
tmp = tempfile.mkdtemp(prefix="vh-", dir="/tmp")


def snapshot(root, skip):
    """Digest of every file under root outside the folders in skip."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            if not stat.S_ISREG(os.lstat(path).st_mode):  # a FIFO, a link
                continue
            with open(path, "rb") as f:
                seen[path] = hashlib.sha256(f.read()).hexdigest()
    return seen


try:
    # The output folder and the temporary folder sit two levels below A, so
    # that one name "../../victim/OPN.STM" leads from either to the bait.
    area = os.path.join(tmp, "A")
    out = os.path.join(area, "X", "out")
    private = os.path.join(area, "tmp")
    victim = os.path.join(area, "victim", "OPN.STM")
    for folder in (out, private, os.path.dirname(victim)):
        os.makedirs(folder)

    def place_victim():
        # A 0600 file, as a user's private file is.
        if os.path.lexists(victim):
            os.remove(victim)
        with open(victim, "wb") as f:
            f.write(b"the user's own file, not to be touched\n")
        os.chmod(victim, 0o600)

    place_victim()
    env = dict(os.environ, TMPDIR=private, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)

    movie = os.path.join(tmp, "movie.stm")
    subprocess.run([tool, "sample", "opening", movie, "--frames", "4"], check=True)
    images = os.path.join(tmp, "images")
    os.mkdir(images)

    def image_with_name(label, scheme, name):
        """An image of one movie whose name in `scheme` is `name`."""
        src = os.path.join(tmp, "src-" + label)
        os.mkdir(src)
        placeholder = "Q" * len(name)
        shutil.copy(movie, os.path.join(src, placeholder))
        iso = os.path.join(images, label + ".iso")
        disc_images.make_scheme_iso(src, iso, scheme)
        disc_images.rename_in_image(iso, placeholder, name)
        return iso

    def image_with_loops(label, breadth):
        """A plain image whose root holds itself `breadth` times, and a movie."""
        src = os.path.join(tmp, "src-" + label)
        os.mkdir(src)
        shutil.copy(movie, os.path.join(src, "OPN.STM"))
        names = ["L%d" % i for i in range(breadth)]
        for name in names:
            os.mkdir(os.path.join(src, name))
        iso = os.path.join(images, label + ".iso")
        disc_images.make_iso(src, iso)
        disc_images.point_folders_at(iso, names)
        return iso

    def image_with_size(label, size):
        """A plain image whose one movie claims `size` bytes."""
        src = os.path.join(tmp, "src-" + label)
        os.mkdir(src)
        shutil.copy(movie, os.path.join(src, "OPN.STM"))
        iso = os.path.join(images, label + ".iso")
        disc_images.make_iso(src, iso)
        disc_images.set_file_size(iso, "OPN.STM", size)
        return iso

    traversal = "../../victim/OPN.STM"
    # (what, image, the name to ask for inside it, a word the error names)
    CASES = [(f"traversal in {scheme}", image_with_name("up-" + scheme, scheme, traversal),
              traversal, "slash") for scheme in disc_images.SCHEMES]
    CASES += [
        ("a name one folder up", image_with_name("up1", "rockridge", "../OPN.STM"),
         "../OPN.STM", "slash"),
        ("an absolute name in Rock Ridge", image_with_name("abs-rr", "rockridge", victim),
         victim, "slash"),
        ("an absolute name in Joliet", image_with_name("abs-j", "joliet", victim), victim,
         "slash"),
        ("a backslash in Rock Ridge", image_with_name("back", "rockridge", "..\\OPN.STM"),
         "opn.stm", "slash"),
        ("an escape sequence in a name",
         image_with_name("esc", "rockridge", "\x1b]0;owned\x07\x1b[2JOPN.STM"), "opn.stm",
         "control character"),
        ("a C1 control in a name", image_with_name("c1", "joliet", "\x9b2JOPN.STM"), "opn.stm",
         "control character"),
    ]
    CASES += [(f"a root that holds itself {n} times", image_with_loops(f"loop{n}", n), "opn.stm",
               "loop") for n in (1, 6, 9)]
    big = image_with_size("big", 2**31)
    CASES += [("a movie past 2^31-1 bytes", big, "opn.stm", "too large")]

    # Cue sheets, each beside a good BIN of the plain image.
    good_iso = os.path.join(tmp, "good.iso")
    src = os.path.join(tmp, "src-good")
    os.mkdir(src)
    shutil.copy(movie, os.path.join(src, "OPN.STM"))
    disc_images.make_iso(src, good_iso)
    disc_images.iso_to_bin(good_iso, os.path.join(images, "good.bin"),
                           os.path.join(tmp, "unused.cue"))
    fifo = os.path.join(images, "fifo.bin")
    os.mkfifo(fifo)

    def sheet(label, lines):
        path = os.path.join(images, label + ".cue")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    data_track = ['FILE "good.bin" BINARY', "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00"]
    CASES += [
        ("TRACK 99 first", sheet("t99", ['FILE "good.bin" BINARY', "  TRACK 99 MODE1/2352",
                                        "    INDEX 01 00:00:00"]), "opn.stm", "TRACK 99"),
        ("a track number twice", sheet("twice", data_track + ["  TRACK 01 AUDIO",
                                                              "    INDEX 01 00:04:00"]),
         "opn.stm", "TRACK 01 after track 1"),
        ("a FIFO for the BIN", sheet("fifo", ['FILE "fifo.bin" BINARY'] + data_track[1:]),
         "opn.stm", "not a regular file"),
        ("a device for the BIN", sheet("device", ['FILE "/dev/zero" BINARY'] + data_track[1:]),
         "opn.stm", "not a regular file"),
        # Read 4096 bytes at a time, the tail of this line was a FILE line of
        # its own, and the FIFO it names was taken for the BIN.
        ("a FILE hidden in a long REM",
         sheet("rem", ["REM " + "x" * 4091 + 'FILE "fifo.bin" BINARY'] + data_track),
         "opn.stm", "longer than"),
    ]

    def commands(image, inner):
        inside = image + "//" + inner
        return [
            ["list", image], ["list", image, "--json"], ["list", image, "--all"],
            ["extract", image, "-o", out], ["extract", image, "-o", out, "-y"],
            ["extract", image, inner, "-o", out, "-y"],
            ["play", image], ["play", image, inner],
            ["info", inside], ["info", inside, "--json"],
            ["export", inside, "-o", os.path.join(out, "x.wav"), "-y"],
            ["picture", inside, "0", os.path.join(out, "x.ppm"), "-y"],
        ]

    skip = {out, private}
    before = snapshot(tmp, skip)
    victim_mode = os.stat(victim).st_mode
    for what, image, inner, needle in CASES:
        for argv in commands(image, inner):
            # The big movie is a fine image for list, extract and the rest:
            # only play has a case to answer there.
            if image == big and argv[0] not in ("play", "info", "export", "picture"):
                continue
            shown = " ".join(os.path.basename(a) if a.startswith(tmp) else a for a in argv)
            try:
                got = subprocess.run([tool] + argv, capture_output=True, env=env, timeout=60)
            except subprocess.TimeoutExpired:
                checks.check(False, f"{what}: {shown} ends within 60 s")
                continue
            lines = got.stderr.decode("utf-8", "replace").splitlines()
            terminal = got.stdout + got.stderr
            checks.check(got.returncode != 0 and len(lines) == 1 and
                         lines[0].startswith("veldrin-tool: ") and needle in lines[0],
                         f"{what}: {shown} fails with one line naming it "
                         f"(exit {got.returncode}): {lines[:3]}")
            checks.check(not any(c in terminal for c in (b"\x1b", b"\x07", b"\x9b", b"\xc2\x9b")),
                         f"{what}: {shown} lets no control character through")
            now = snapshot(tmp, skip)
            checks.check(now == before and os.stat(victim).st_mode == victim_mode,
                         f"{what}: {shown} leaves every file outside its folders as it was "
                         f"{sorted(set(before.items()) ^ set(now.items()))[:4]}")
            left = os.listdir(private)
            checks.check(left == [],
                         f"{what}: {shown} leaves nothing in the temporary folder {left}")
            for name in left:
                shutil.rmtree(os.path.join(private, name), ignore_errors=True)
            if image == big:
                checks.check(b"read failed" not in got.stderr,
                             f"{what}: {shown} refuses before reading the movie")
            # Each command is judged on its own.
            if now != before:
                for path in set(now) - set(before):
                    os.remove(path)
                place_victim()
            for name in os.listdir(out):
                path = os.path.join(out, name)
                (shutil.rmtree if os.path.isdir(path) else os.remove)(path)

    # ---- nothing dropped without a word
    src = os.path.join(tmp, "src-dropped")
    deep = os.path.join(src, *"ABCDEFGHIJ")  # ten levels, past ISO 9660's eight
    os.makedirs(deep)
    shutil.copy(movie, os.path.join(deep, "OPN.STM"))
    os.symlink("/etc/passwd", os.path.join(src, "LIVE1.LMS"))
    dropped = os.path.join(images, "dropped.iso")
    disc_images.make_scheme_iso(src, dropped, "rockridge")
    got = subprocess.run([tool, "list", dropped], capture_output=True, text=True, env=env,
                         timeout=60)
    rows = [line.split("\t")[0] for line in got.stdout.splitlines()]
    checks.check(got.returncode == 0 and rows == ["A/B/C/D/E/F/G/H/I/J/OPN.STM"],
                 f"list shows a movie ten folders deep and not the link {rows} {got.stderr}")
    checks.check("note: skipped /LIVE1.LMS, a symbolic link to /etc/passwd" in got.stderr,
                 f"list notes the symbolic link it skips {got.stderr.strip()}")
    got = subprocess.run([tool, "extract", dropped, "-o", out], capture_output=True, text=True,
                         env=env, timeout=60)
    checks.check(got.returncode == 0 and os.listdir(out) == ["OPN.STM"] and
                 "symbolic link" in got.stderr,
                 f"extract leaves the link out, with a note, and writes no empty file "
                 f"{os.listdir(out)} {got.stderr.strip()}")
    os.remove(os.path.join(out, "OPN.STM"))
    # Rock Ridge names past what one directory record holds: read whole, not
    # cut at about 110 bytes (the movie then vanished from list).
    src = os.path.join(tmp, "src-long")
    folder_name, movie_name = "F" * 200, "z" * 248 + "opn.stm"
    os.makedirs(os.path.join(src, folder_name))
    shutil.copy(movie, os.path.join(src, folder_name, movie_name))
    long_names = os.path.join(images, "long.iso")
    disc_images.make_scheme_iso(src, long_names, "rockridge")
    got = subprocess.run([tool, "list", long_names], capture_output=True, text=True, env=env,
                         timeout=60)
    rows = [line.split("\t")[:2] for line in got.stdout.splitlines()]
    checks.check(got.returncode == 0 and rows == [[folder_name + "/" + movie_name, "opening"]],
                 f"list shows a 255-byte movie name in a 200-byte folder name whole "
                 f"{[len(r[0]) for r in rows]} {got.stderr.strip()}")
    got = subprocess.run([tool, "extract", long_names, "-o", out], capture_output=True,
                         text=True, env=env, timeout=60)
    checks.check(got.returncode == 0 and os.listdir(out) == [movie_name],
                 f"extract writes it under its whole name {got.stderr.strip()}")
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    # Past any disc's nesting: refused, not cut short.
    src = os.path.join(tmp, "src-deeper")
    deeper = os.path.join(src, *(["D"] * 70))
    os.makedirs(deeper)
    shutil.copy(movie, os.path.join(deeper, "OPN.STM"))
    deepest = os.path.join(images, "deepest.iso")
    disc_images.make_scheme_iso(src, deepest, "rockridge")
    got = subprocess.run([tool, "list", deepest], capture_output=True, text=True, env=env,
                         timeout=60)
    checks.check(got.returncode == 1 and "nested more than 64 deep" in got.stderr,
                 f"folders 70 deep are refused in one line {got.stderr.strip()}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
