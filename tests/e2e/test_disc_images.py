"""veldrin-tool on disc images: list, extract, export, info and play of the
movies inside ISO 9660 images and raw BIN/CUE images, and the one-line errors
of images it cannot read.

The images hold sample movies of our own: an ISO from xorriso (plain ISO 9660
names, upper case, ";1" versions, one movie in a folder), and BIN/CUE images
written by disc_images.py in Mode 1 and in Mode 2 Form 1, the latter with an
audio track after the data track. bchunk turns each BIN back into an ISO,
which must be the ISO it was made from, byte for byte.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import disc_images
import movie
from xenv import Checks, Display, finish, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
checks = Checks()

# (path inside the image, kind, frames)
MOVIES = (("FMV/OPN.STM", "opening", 16), ("GOODEND.STM", "ending", 16), ("LIVE1.LMS", "lms", 24))


def run(*argv, env=None, timeout=120):
    return subprocess.run([tool] + [str(a) for a in argv], capture_output=True, text=True,
                          env=env, timeout=timeout)


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def frame_digests(path):
    """The decoded pictures and sound of a video file, one digest a frame."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if not line.startswith("#")]


tmp = tempfile.mkdtemp(prefix="veldrin-disc-")
try:
    loose = os.path.join(tmp, "loose")
    os.makedirs(os.path.join(loose, "FMV"))
    originals = {}
    for inner, kind, frames in MOVIES:
        path = os.path.join(loose, inner)
        subprocess.run([tool, "sample", kind, path, "--frames", str(frames)], check=True)
        originals[inner] = path
    with open(os.path.join(loose, "README.TXT"), "w") as f:
        f.write("not a movie\n")

    iso = os.path.join(tmp, "game.iso")
    disc_images.make_iso(loose, iso)
    images = {"iso": iso}
    # (image, mode, seconds of audio after the data track, BIN's name): the
    # last BIN is named unlike its sheet, as dumps of a disc's tracks are.
    for name, mode, audio, bin_name in (("mode1", 1, 0, "mode1.bin"), ("mode2", 2, 2, "mode2.bin"),
                                        ("renamed", 2, 1, "Game (Track 1).bin")):
        bin_path, cue = os.path.join(tmp, bin_name), os.path.join(tmp, name + ".cue")
        disc_images.iso_to_bin(iso, bin_path, cue, mode, audio_seconds=audio)
        images[name] = cue
        back = os.path.join(tmp, "back-" + name)
        subprocess.run(["bchunk", bin_path, cue, back], check=True, stdout=subprocess.DEVNULL)
        checks.check(same_file(back + "01.iso", iso),
                     f"{name}: bchunk gives back the ISO it was made from, byte for byte")
        if audio:
            checks.check(os.path.getsize(back + "02.cdr") == audio * 75 * 2352,
                         f"{name}: bchunk finds the {audio} s audio track after the data track")

    # ---- list and extract, for each kind of image
    for name, image in images.items():
        got = run("list", image, "--json")
        listed = json.loads(got.stdout) if got.returncode == 0 else {"files": []}
        rows = [(f["path"].upper(), f["kind"], f["size"], f["frames"]) for f in listed["files"]]
        expected = [(inner, kind, os.path.getsize(originals[inner]), frames)
                    for inner, kind, frames in MOVIES]
        checks.check(got.returncode == 0 and sorted(rows) == sorted(expected),
                     f"{name}: list finds the movies with kind, size and frames {rows} {got.stderr}")
        by_path = {f["path"].upper(): f for f in listed["files"]}
        for inner, _, _ in MOVIES:
            info = json.loads(run("info", originals[inner], "--json").stdout)
            row = by_path.get(inner, {})
            checks.check((row.get("frames"), row.get("duration_ms")) ==
                         (info["frames"], info["duration_ms"]),
                         f"{name}: list gives info's frames and duration for {inner} "
                         f"({row} vs {info['frames']}, {info['duration_ms']})")
        everything = run("list", image, "--all").stdout.splitlines()
        checks.check(any(line.startswith("README.TXT\t-\t12\t") for line in everything),
                     f"{name}: list --all shows the other files too {everything}")

        out = os.path.join(tmp, "out-" + name)
        got = run("extract", image, "-o", out)
        made = sorted(os.listdir(out)) if os.path.isdir(out) else []
        checks.check(got.returncode == 0 and made == sorted(os.path.basename(i).upper()
                                                            for i, _, _ in MOVIES),
                     f"{name}: extract writes every movie under its own name {made} {got.stderr}")
        checks.check(all(same_file(os.path.join(out, os.path.basename(i)), originals[i])
                         for i, _, _ in MOVIES if os.path.exists(os.path.join(out, os.path.basename(i)))),
                     f"{name}: extracted movies equal the originals byte for byte")

    # One movie by name, any case, and one by its path with its version.
    out = os.path.join(tmp, "out-named")
    got = run("extract", images["mode2"], "opn.stm", "fmv/opn.stm;1", "live1.lms", "-o", out)
    checks.check(got.returncode == 0 and sorted(os.listdir(out)) == ["LIVE1.LMS", "OPN.STM"],
                 f"extract of named movies writes those alone {got.stderr}")

    # ---- durability: every file's data is synced before any of them takes
    # its name, and the folder after the names, so that success means on disk
    out = os.path.join(tmp, "out-synced")
    trace = os.path.join(tmp, "extract.strace")
    # LeakSanitizer cannot run under ptrace and would fail the sanitizer
    # build's run at its exit; every other run here keeps the leak check.
    traced_env = dict(os.environ)
    if traced_env.get("ASAN_OPTIONS"):
        traced_env["ASAN_OPTIONS"] += ":detect_leaks=0"
    got = subprocess.run(["strace", "-f", "-o", trace, "-e",
                          "trace=openat,fsync,fdatasync,close,rename,renameat,renameat2,link",
                          tool, "extract", images["iso"], "-o", out],
                         capture_output=True, text=True, timeout=120, env=traced_env)
    opened, synced, renamed, events = {}, set(), [], []
    for line in open(trace).read().splitlines():
        call = re.search(r'(\w+)\((.*)\)\s+=\s+(-?\d+)', line)
        if not call or int(call.group(3)) < 0:
            continue
        name, argv, result = call.groups()
        if name == "openat":
            opened[result] = re.search(r'"([^"]*)"', argv).group(1)
        elif name in ("fsync", "fdatasync"):
            path = opened.get(argv.strip(), "?")
            synced.add(path)
            events.append(("sync", path))
        elif name.startswith("rename") or name == "link":
            paths = re.findall(r'"([^"]*)"', argv)
            renamed.append(paths[0])
            events.append(("rename", paths[-1]))
    first_rename = next((i for i, e in enumerate(events) if e[0] == "rename"), len(events))
    synced_before = {p for kind, p in events[:first_rename] if kind == "sync"}
    last_rename = max((i for i, e in enumerate(events) if e[0] == "rename"), default=-1)
    # ... and the folder it made, in its parent
    folder_after = all(any(kind == "sync" and os.path.realpath(p) == os.path.realpath(f)
                           for kind, p in events[last_rename + 1:]) for f in (out, tmp))
    checks.check(got.returncode == 0 and len(renamed) == len(MOVIES) and
                 all(p in synced_before for p in renamed) and folder_after,
                 f"extract syncs every file before naming any, then the folder and its parent "
                 f"{events} {got.stderr}")

    # ---- replacing an output: its permissions stay, a hard link is no surprise
    out = os.path.join(tmp, "out-replace")
    os.mkdir(out)
    target = os.path.join(out, "OPN.STM")
    with open(target, "w") as f:
        f.write("old\n")
    os.chmod(target, 0o600)
    got = run("extract", images["iso"], "opn.stm", "-o", out, "-y")
    checks.check(got.returncode == 0 and same_file(target, originals["FMV/OPN.STM"]) and
                 os.stat(target).st_mode & 0o777 == 0o600,
                 f"extract -y over a 0600 file keeps it 0600 ({oct(os.stat(target).st_mode)}) "
                 f"{got.stderr}")
    other = os.path.join(tmp, "other-name")
    os.remove(target)
    with open(target, "w") as f:
        f.write("old\n")
    os.link(target, other)
    for flags in ([], ["-n"]):
        got = run("extract", images["iso"], "opn.stm", "-o", out, *flags)
        lines = got.stderr.splitlines()
        checks.check(got.returncode == 1 and len(lines) == 1 and
                     ("hard link" in lines[0] or flags) and open(target).read() == "old\n",
                     f"extract {flags} over a hard-linked file refuses, naming the links {lines}")
    got = run("extract", images["iso"], "opn.stm", "-o", out, "-y")
    checks.check(got.returncode == 0 and "other hard link(s) keep the old content" in got.stderr
                 and same_file(target, originals["FMV/OPN.STM"]) and open(other).read() == "old\n",
                 f"extract -y over a hard-linked file replaces this name and says the other "
                 f"keeps the old content {got.stderr.strip()}")

    # ---- export and info through IMAGE//PATH
    for inner_name in ("opn.stm", "FMV/OPN.STM;1"):
        inside = images["mode1"] + "//" + inner_name
        for suffix in ("wav", "mkv"):
            a, b = os.path.join(tmp, "a." + suffix), os.path.join(tmp, "b." + suffix)
            ra = run("export", inside, "-o", a, "-y")
            rb = run("export", originals["FMV/OPN.STM"], "-o", b, "-y")
            ok = ra.returncode == 0 and rb.returncode == 0
            if ok:
                ok = same_file(a, b) if suffix == "wav" else frame_digests(a) == frame_digests(b)
            checks.check(ok, f"export {inner_name} as .{suffix} equals the export of the loose file "
                             f"{ra.stderr}")
    got = run("info", images["iso"] + "//live1.lms", "--json")
    info = json.loads(got.stdout) if got.returncode == 0 else {}
    checks.check(info.get("kind") == "lms" and info.get("frames") == 24
                 and info.get("file") == images["iso"] + "//live1.lms",
                 f"info of IMAGE//live1.lms {info} {got.stderr}")

    # ---- errors: one line, non-zero exit
    junk = os.path.join(tmp, "junk.iso")
    with open(junk, "wb") as f:
        f.write(bytes(range(256)) * 400)
    # A sheet copied without its BIN.
    missing = os.path.join(tmp, "lonely.cue")
    with open(images["mode1"]) as f:
        sheet = f.read()
    with open(missing, "w") as f:
        f.write(sheet.replace("mode1.bin", "lonely.bin"))
    cut_iso = os.path.join(tmp, "cut.iso")
    with open(iso, "rb") as f:
        data = f.read()
    # Cut halfway, inside the movies' data: the directory at the start still reads.
    keep = len(data) // 2048 // 2
    with open(cut_iso, "wb") as f:
        f.write(data[:keep * 2048])
    cut_bin = os.path.join(tmp, "cut.bin")
    with open(os.path.join(tmp, "mode2.bin"), "rb") as f:
        raw = f.read()
    with open(cut_bin, "wb") as f:
        f.write(raw[:keep * 2352 + 1000])
    cut_cue = os.path.join(tmp, "cut.cue")
    with open(images["mode2"]) as f:
        sheet = f.read()
    with open(cut_cue, "w") as f:
        f.write(sheet.replace("mode2.bin", "cut.bin").split("  TRACK 02")[0])
    audio_cue = os.path.join(tmp, "audio.cue")
    disc_images.audio_only(os.path.join(tmp, "audio.bin"), audio_cue)
    # Audio first, the data track after it at sector 300.
    late_cue = os.path.join(tmp, "late.cue")
    disc_images.audio_then_data(iso, os.path.join(tmp, "late.bin"), late_cue, 300)
    movies = "FMV/OPN.STM, GOODEND.STM, LIVE1.LMS"
    ERRORS = (
        ("not ISO 9660", ["list", junk], "not an ISO 9660 image"),
        ("a cue sheet whose bin is missing", ["list", missing], "lonely.bin"),
        ("a cut ISO", ["extract", cut_iso, "-o", os.path.join(tmp, "x1")], "read failed at sector"),
        ("a cut BIN", ["extract", cut_cue, "-o", os.path.join(tmp, "x2")], "read failed at sector"),
        ("a name not found", ["info", images["iso"] + "//badend.stm"], movies),
        ("a name not found in extract", ["extract", images["mode1"], "nope.stm", "-o", tmp], movies),
        ("a name not found in play", ["play", images["mode2"], "live2.lms"], movies),
        ("an audio-only disc", ["list", audio_cue], "audio-only"),
        ("a data track after audio", ["list", late_cue], "track 2) starts at sector 300"),
    )
    # list reads only the directory: with the movies' bytes cut away it lists
    # them as the whole image does.
    whole = run("list", iso, "--json")
    for what, image in (("a cut ISO", cut_iso), ("a cut BIN", cut_cue)):
        got = run("list", image, "--json")
        checks.check(got.returncode == 0 and whole.returncode == 0 and
                     json.loads(got.stdout)["files"] == json.loads(whole.stdout)["files"],
                     f"list of {what} gives the whole image's rows {got.stdout} {got.stderr}")
    # The named BIN is reached through links in a private folder that goes
    # as soon as libcdio holds the BIN open.
    own_tmp = os.path.join(tmp, "own-tmp")
    os.mkdir(own_tmp)
    got = run("info", images["renamed"] + "//opn.stm", env=dict(os.environ, TMPDIR=own_tmp))
    checks.check(got.returncode == 0 and os.listdir(own_tmp) == [],
                 f"a BIN named unlike its sheet leaves no folder behind {os.listdir(own_tmp)} "
                 f"{got.stderr}")
    gone_cue = os.path.join(tmp, "gone.cue")
    with open(images["renamed"]) as f:
        sheet = f.read()
    with open(gone_cue, "w") as f:
        f.write(sheet.replace("Game (Track 1).bin", "Gone (Track 1).bin"))
    ERRORS += (("a sheet whose BIN of another name is missing", ["list", gone_cue],
                "missing (" + os.path.join(tmp, "Gone (Track 1).bin")),)
    for what, argv, needle in ERRORS:
        got = run(*argv)
        lines = got.stderr.splitlines()
        checks.check(got.returncode != 0 and len(lines) == 1 and needle in lines[0]
                     and lines[0].startswith("veldrin-tool: "),
                     f"error, {what}: one line naming it, exit {got.returncode}: {lines}")
    # A cut image leaves no half-written movie behind: what is there is whole.
    for folder in ("x1", "x2"):
        made = os.listdir(os.path.join(tmp, folder))
        whole = {os.path.basename(i): originals[i] for i, _, _ in MOVIES}
        checks.check(len(made) < len(MOVIES) and all(n in whole and same_file(
                         os.path.join(tmp, folder, n), whole[n]) for n in made),
                     f"{folder}: a failed extract leaves only whole movies {made}")

    # Two movies of one name: the name alone is not enough, the path is.
    twins = os.path.join(tmp, "twins")
    for folder in ("A", "B"):
        os.makedirs(os.path.join(twins, folder))
        shutil.copy(originals["FMV/OPN.STM"], os.path.join(twins, folder, "OPN.STM"))
    twins_iso = os.path.join(tmp, "twins.iso")
    disc_images.make_iso(twins, twins_iso)
    got = run("info", twins_iso + "//opn.stm")
    checks.check(got.returncode == 1 and "A/OPN.STM, B/OPN.STM" in got.stderr,
                 f"a name two movies share is refused, naming both: {got.stderr.strip()}")
    got = run("info", twins_iso + "//b/opn.stm", "--json")
    checks.check(got.returncode == 0 and json.loads(got.stdout)["frames"] == 16,
                 f"a path picks one of them {got.stderr.strip()}")
    got = run("extract", twins_iso, "-o", os.path.join(tmp, "x3"))
    checks.check(got.returncode == 1 and not os.listdir(os.path.join(tmp, "x3"))
                 if os.path.isdir(os.path.join(tmp, "x3")) else got.returncode == 1,
                 f"extract of all refuses two movies that would land on one name "
                 f"{got.stderr.strip()}")

    # ---- play under a display
    player_tmp = os.path.join(tmp, "player-tmp")
    os.mkdir(player_tmp)
    with Display() as x:
        trace = os.path.join(tmp, "trace")
        env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(tmp, "sound.raw"),
               "VELDRIN_TRACE": trace, "TMPDIR": player_tmp}
        proc = x.run_bg([tool, "play", images["mode2"], "opn.stm"], env=env)
        win = x.wait_window("VELDRIN", proc=proc)
        # Looked at until it shows a frame: the window is white until the
        # first one is copied and shown, for as long as a busy machine takes.
        seen = None
        deadline = time.monotonic() + 60
        while win and proc.poll() is None and time.monotonic() < deadline:
            try:
                seen = movie.check_frame(x.screenshot(win[0]), args.build, "opening")
            except Exception:  # the movie ended and the window went with it
                break
            if seen.frame is not None:
                break
            time.sleep(0.02)
        checks.check(seen is not None and seen.frame is not None and seen.exact,
                     f"play: the window shows a frame of the movie {seen}")
        code, _ = finish(proc, 60)
        checks.check(code == 0, f"play: ends with the player's 0 (got {code})")
        checks.check(len(movie.blits(trace)) == 16, "play: the player draws each of its 16 frames")
        checks.check(os.listdir(player_tmp) == [], f"play: no temporary folder is left "
                                                   f"{os.listdir(player_tmp)}")

        # Closed by the user, or veldrin-tool itself told to stop: the folder goes.
        long_iso = os.path.join(tmp, "long.iso")
        long_folder = os.path.join(tmp, "long")
        os.mkdir(long_folder)
        subprocess.run([tool, "sample", "lms", os.path.join(long_folder, "LIVE2.LMS"),
                        "--frames", "2000"], check=True)
        disc_images.make_iso(long_folder, long_iso)
        for how in ("window closed", "SIGTERM"):
            os.remove(trace)
            proc = x.run_bg([tool, "play", long_iso], env=env)
            win = x.wait_window("VELDRIN", proc=proc)
            deadline = time.monotonic() + 60
            while not movie.blits(trace) and time.monotonic() < deadline:
                time.sleep(0.05)
            if how == "SIGTERM":
                proc.send_signal(signal.SIGTERM)
            elif win:
                x.close_window(win[0])
            code, _ = finish(proc, 60)
            # SIGTERM, passed on to the player, ends it with 128 + 15, as a
            # terminal program ends; play passes that on.
            expected = 143 if how == "SIGTERM" else 0
            checks.check(win is not None and code == expected,
                         f"play, {how}: passes the player's end on (got {code}, "
                         f"expected {expected})")
            checks.check(os.listdir(player_tmp) == [],
                         f"play, {how}: no temporary folder is left {os.listdir(player_tmp)}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
