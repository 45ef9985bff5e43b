"""The player as a desktop program: zoom, fullscreen, closing keys, pause and
fast forward, under a private X server with SDL's disk sound driver.

- Zoom: at Z = 1, 2 and 3 the window is the client area times Z, every
  screenshot is made of Z x Z blocks and is its frame exactly; paused and
  seeked to 5 s, shrunk back it equals the Z = 1 screenshot of that frame
  (above the display). Alt+2 while playing gives Z = 2.
- Fullscreen (under a window manager that does it), a table of ways in (F11,
  Alt+Enter, Alt+keypad Enter, a double-click) and out (those, and Esc): in
  shows the client area at the largest zoom that fits, centred on black; out
  gives the window back where it was at its size. Esc while windowed changes
  nothing. Each run of the player ends with 0, every chunk heard and every
  frame drawn once.
- Q, Ctrl+Q and Ctrl+W end the player with 0.
- A 2-second pause: the recording is the unpaused one with one stretch of
  silence inserted in the middle of a chunk, and the player drew every frame
  once, its clock standing still for the pause (the trace shows no gap).
- Fast forward: ] three times runs the movie 8 times as fast with the sound
  muted, Backspace back at its own speed; the recording is shorter than the
  unpaused one by 7 times the time at 8x, measured in the sound device's own
  samples.
- Seeks and frame steps, paused, on an ending movie, a table of targets (a
  chunk's start, inside a chunk, a step back, the switch to small frames at
  579, after the return at 2079, Down and Left, the last frame): the window
  shows the export's picture of the frame at that time, pixel for pixel, and
  once resumed the device plays the export's soundtrack from that time's
  sample, starting on the period the resume came in.

- Screenshots: S writes the picture of its frame, and the display says
  "screenshot written" with the file's name. The cursor hides in fullscreen
  a second after the last motion (the player's note, X's blank cursor) and
  comes back on motion.

Times are the player's clock (its trace) and the device's sample count; the
test only waits on the wall clock to place its key presses.
"""
import array
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import movie
from xenv import Checks, Display, Resources, drop_files, finish, parse_args, program_ended

args = parse_args()
player = os.path.abspath(os.path.join(args.build, "veldrin"))
checks = Checks()
RATE = 32000  # the opening's sound
FRAME_MS = 125
PERIOD = 256  # samples in one period of the sound device at that rate
FILE_BUFFER = 2048  # samples the disk driver's file may hold back (4096 bytes)
CLIENT = movie.PICTURE_SIZES["opening"]
SURFACE = (320, 240)  # what the player copies into its client area each frame
tmp = tempfile.mkdtemp(prefix="veldrin-desktop-")


def window_of(x, proc):
    """The player's window, also under a window manager that reparents it;
    None once the player ended without one. However long a loaded machine
    takes to show it: two minutes only stop a hang."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ended = program_ended(proc)
        try:
            out = x.tool(["xdotool", "search", "--onlyvisible", "--name", "^VELDRIN$"]).stdout.split()
        except subprocess.TimeoutExpired:  # the X server too busy to answer in time
            out = []
        if out:
            return hex(int(out[0]))
        if ended:
            return None
        time.sleep(0.05)
    return None


def keys(x, wid, *what):
    """Sends keys to the focused window as a keyboard would (XTEST)."""
    x.tool(["xdotool", "windowfocus", "--sync", wid])
    x.tool(["xdotool"] + list(what))


def start(x, path, name, env=None):
    e = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(tmp, name + ".raw"),
         "VELDRIN_TRACE": os.path.join(tmp, name + ".trace")}
    e.update(env or {})
    return x.run_bg([player, path], env=e)


def sample(frames, folder):
    os.makedirs(os.path.join(tmp, folder))
    return movie.make_sample(args.build, "opening", frames, os.path.join(tmp, folder))


def recording(name):
    return movie.read_s16le(os.path.join(tmp, name + ".raw"))


def trace_blits(name):
    return movie.blits(os.path.join(tmp, name + ".trace"))


def shrink(image, z):
    """The image at 1/z, or None when it is not made of z x z blocks."""
    width, height, data = image
    if width % z or height % z:
        return None
    w, h = width // z, height // z
    out = bytearray(3 * w * h)
    for y in range(h):
        for x in range(w):
            pixel = data[3 * (y * z * width + x * z):3 * (y * z * width + x * z) + 3]
            for dy in range(z):
                row = 3 * ((y * z + dy) * width + x * z)
                if data[row:row + 3 * z] != pixel * z:
                    return None
            out[3 * (y * w + x):3 * (y * w + x) + 3] = pixel
    return movie.Image(w, h, bytes(out))


def silent_runs(samples, least):
    """(start, length) of each run of at least `least` zero samples."""
    runs = []
    i = 0
    n = len(samples)
    while i < n:
        if samples[i] != 0:
            i += 1
            continue
        j = i
        while j < n and samples[j] == 0:
            j += 1
        if j - i >= least:
            runs.append((i, j - i))
        i = j
    return runs


def chunk_bodies(samples):
    """{chunk index: its samples up to the next chunk or the end}, less the
    silence a restart may leave before the next chunk (the device's period
    that found the queue empty)."""
    starts = movie.find_chunk_starts(samples)
    bodies = {}
    for n, (at, index) in enumerate(starts):
        end = starts[n + 1][0] if n + 1 < len(starts) else len(samples)
        while end > at and samples[end - 1] == 0:
            end -= 1
        bodies.setdefault(index, samples[at:end])
    return bodies


def first_chunk(samples):
    starts = movie.find_chunk_starts(samples)
    return starts[0][0] if starts else 0


def check_resize(x, wid, proc, z):
    """A user's resize, as a maximised window: the same client area at the
    largest whole zoom that fits, centred on black; Alt+N then gives the
    window at that zoom again."""
    width, height = CLIENT[0] * (z + 1) + 37, CLIENT[1] * (z + 2) + 5
    x.tool(["xdotool", "windowmove", "--sync", wid, "0", "0"])  # room on the screen
    x.tool(["xdotool", "windowsize", "--sync", wid, str(width), str(height)])
    ok, fit = fills_screen(x, wid, proc, (width, height))
    checks.check(ok and fit == z + 1, f"zoom {z}: resized to {width}x{height}, the client area "
                                      f"at {fit}x, centred on black")
    keys(x, wid, "key", f"alt+{z}")
    deadline = time.monotonic() + 10
    while x.geometry(wid) != (CLIENT[0] * z, CLIENT[1] * z) and time.monotonic() < deadline:
        time.sleep(0.05)
    checks.check(x.geometry(wid) == (CLIENT[0] * z, CLIENT[1] * z),
                 f"zoom {z}: Alt+{z} after it gives the window at {z}x again")


def still_top(x, wid, proc, z, want, timeout=20.0):
    """The rows above the display of the window at zoom `z`, shrunk back,
    once they show `want` (None: not made of blocks); the hang guard only
    bounds the wait, the step ends when it ends."""
    deadline = time.monotonic() + timeout
    while True:
        shot = x.screenshot(wid)
        small = None
        if shot[0] == CLIENT[0] * z and shot[1] >= want.height * z:
            small = shrink(movie.crop(shot, 0, 0, shot[0], want.height * z), z)
        if small == want or proc.poll() is not None or time.monotonic() > deadline:
            return small
        time.sleep(0.05)


def check_zoom(x, path):
    shots = {}  # zoom -> {frame: [shrunk screenshots]}
    stills = {}  # zoom -> the rows above the display, paused at 5 s, shrunk
    out = os.path.join(tmp, "zoom-export") + "/"
    subprocess.run([movie.tool_path(args.build), "export", path, "-o", out, "-y"], check=True,
                   capture_output=True, timeout=300)
    with open(os.path.join(out, "timestamps.txt")) as f:
        still = frame_at([int(line) for line in f if not line.startswith("#")], 5000)
    want = top(movie.read_image(os.path.join(out, f"frame-{still:06d}.png")))
    for z in (1, 2, 3):
        proc = start(x, path, f"zoom{z}", {"VELDRIN_ZOOM": str(z)})
        wid = window_of(x, proc)
        if not checks.check(wid is not None, f"zoom {z}: a window"):
            finish(proc, 5)
            continue
        size = x.geometry(wid)
        checks.check(size == (CLIENT[0] * z, CLIENT[1] * z),
                     f"zoom {z}: the window is the client area x {z} ({size[0]}x{size[1]})")
        blocks = True
        frames = shots.setdefault(z, {})
        for _ in range(6):
            time.sleep(0.15)
            small = shrink(x.screenshot(wid), z)
            if small is None:
                blocks = False
                break
            frame = movie.decode_frame(small)
            if frame is not None:
                frames.setdefault(frame, []).append(small)
        checks.check(blocks, f"zoom {z}: every screenshot is made of {z}x{z} blocks")
        checks.check(all(movie.check_frame(s, args.build, "opening").exact
                         for shots_of in frames.values() for s in shots_of) and frames,
                     f"zoom {z}: shrunk back, the picture is its frame's pixel for pixel "
                     f"(frames {sorted(frames)})")
        # The same frame in every run by construction: paused, a seek to 5 s.
        # Paused, the display covers the picture's bottom at the window's own
        # scale; the rows above it are the player's.
        keys(x, wid, "key", "--delay", "20", "space", "Home", "Right")
        stills[z] = still_top(x, wid, proc, z, want)
        checks.check(stills[z] == want,
                     f"zoom {z}: paused at 5 s, the rows above the display are frame {still}'s, "
                     f"pixel for pixel, in {z}x{z} blocks (shows "
                     f"{None if stills[z] is None else movie.decode_frame(stills[z])})")
        keys(x, wid, "key", "space")
        if z in (1, 2):
            check_resize(x, wid, proc, z)
        keys(x, wid, "key", "q")
        code, _ = finish(proc, 10)
        checks.check(code == 0, f"zoom {z}: Q ends the player with 0 (got {code})")
    # The same frame at Z = 1 and shrunk from Z.
    for z in (2, 3):
        checks.check(stills.get(z) is not None and stills.get(z) == stills.get(1),
                     f"zoom {z}: the paused screenshot of frame {still} equals the Z = 1 "
                     f"one enlarged by {z}")

    proc = start(x, path, "alt2")
    wid = window_of(x, proc)
    if wid is not None:
        keys(x, wid, "key", "alt+2")
        deadline = time.monotonic() + 5
        while x.geometry(wid) != (CLIENT[0] * 2, CLIENT[1] * 2) and time.monotonic() < deadline:
            time.sleep(0.05)
        size = x.geometry(wid)
        checks.check(size == (CLIENT[0] * 2, CLIENT[1] * 2),
                     f"Alt+2 while playing: the window is the client area x 2 ({size})")
        time.sleep(0.2)
        small = shrink(x.screenshot(wid), 2)
        checks.check(small is not None and movie.check_frame(small, args.build, "opening").exact,
                     "Alt+2 while playing: the picture is shown at 2x, pixel for pixel")
        keys(x, wid, "key", "ctrl+w")
    code, _ = finish(proc, 10)
    checks.check(code == 0, f"Ctrl+W ends the player with 0 (got {code})")


# The zoom a window starts at: (environment, the X server's resources, zoom,
# whether a warning is due).
DEFAULT_ZOOMS = (
    ({"GDK_SCALE": "2"}, None, 2, False),
    ({}, "Xft.dpi:\t192\n", 2, False),
    ({}, "Xft.dpi:\t144\n", 1, False),
    ({"GDK_SCALE": "2", "VELDRIN_ZOOM": "3"}, "Xft.dpi:\t288\n", 3, False),
    ({"VELDRIN_ZOOM": "9"}, None, 1, True),
    ({"VELDRIN_ZOOM": "0", "GDK_SCALE": "2"}, None, 2, True),
    ({"VELDRIN_ZOOM": "2x"}, None, 1, True),
)


def check_default_zoom(x, path):
    for env, resources, zoom, warned in DEFAULT_ZOOMS:
        what = " ".join(f"{k}={v}" for k, v in env.items()) + (
            f" {resources.strip()}" if resources else "")
        held = Resources(x.name, resources) if resources else None
        try:
            proc = start(x, path, "default", env)
            wid = window_of(x, proc)
            size = x.geometry(wid) if wid else None
            if wid:
                keys(x, wid, "key", "q")
            code, err = finish(proc, 10)
        finally:
            if held:
                held.__exit__()
        warnings = [line for line in err.splitlines() if "VELDRIN_ZOOM" in line]
        checks.check(size == (CLIENT[0] * zoom, CLIENT[1] * zoom) and code == 0 and
                     len(warnings) == (1 if warned else 0),
                     f"{what}: zoom {zoom} ({size}), {len(warnings)} warning lines {warnings}")


def check_close_keys(x, path):
    for combo in ("q", "ctrl+q", "ctrl+w"):
        proc = start(x, path, "close")
        wid = window_of(x, proc)
        if wid is not None:
            keys(x, wid, "key", combo)
        code, _ = finish(proc, 20)
        checks.check(code == 0, f"{combo}: the player ends with 0 long before the movie (got {code})")


# The ways in and out of fullscreen, as xdotool words; a click is made at the
# same spot of the window each time.
FULLSCREEN_WAYS = {
    "F11": ("key", "F11"),
    "Alt+Enter": ("key", "alt+Return"),
    "Alt+keypad Enter": ("key", "alt+KP_Enter"),
    "Esc": ("key", "Escape"),
    "double-click": ("click", "--repeat", "2", "--delay", "50", "1"),
}
# (way in, way out): every way in and every way out at least once.
FULLSCREEN_ROWS = (
    ("F11", "F11"),
    ("Alt+Enter", "Esc"),
    ("double-click", "double-click"),
    ("Alt+keypad Enter", "Alt+Enter"),
)


class Ended(Exception):
    """The player ended (its movie played out) while a row was under way."""


def placement(x, wid, proc):
    """(x, y, width, height) of the player's window on the screen."""
    out = x.tool(["xwininfo", "-id", wid]).stdout
    found = [re.search(pattern, out) for pattern in (
        r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
        r"Width: (\d+)", r"Height: (\d+)")]
    if proc.poll() is not None or not all(found):
        raise Ended
    return tuple(int(m.group(1)) for m in found)


def wait_placement(x, wid, proc, done, what, timeout=20.0):
    """The window's placement once `done` holds of it, or as it stands when
    the hang guard runs out."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            now = placement(x, wid, proc)
        except Ended:
            raise Ended(f"waiting for {what}")
        if done(now) or time.monotonic() > deadline:
            return now
        time.sleep(0.05)


def send(x, wid, proc, *words):
    ended = Ended("at " + " ".join(w for w in words if w != wid))
    if proc.poll() is not None:
        raise ended
    try:
        keys(x, wid, *words)
    except subprocess.TimeoutExpired:  # focusing a window that has just gone
        raise ended
    if proc.poll() is not None:
        raise ended


def way(x, wid, proc, name):
    words = FULLSCREEN_WAYS[name]
    if words[0] == "click":
        words = ("mousemove", "--window", wid, "20", "20") + words
    send(x, wid, proc, *words)


def fills_screen(x, wid, proc, screen, timeout=10.0):
    """Whether the window shows the client area at the largest whole zoom that
    fits `screen`, centred on black; the zoom. The picture comes with the
    player's next redraw, so a first screenshot may still show the window's
    old one."""
    z = min(screen[0] // CLIENT[0], screen[1] // CLIENT[1])
    left, top = (screen[0] - CLIENT[0] * z) // 2, (screen[1] - CLIENT[1] * z) // 2
    deadline = time.monotonic() + timeout
    while True:
        try:
            shot = x.screenshot(wid)
        except ValueError:  # no picture of a window that has gone
            shot = (0, 0, b"")
        if proc.poll() is not None:
            raise Ended("looking at the fullscreen picture")
        width, height, data = shot
        ok = False
        if (width, height) == screen:
            small = shrink(movie.crop(shot, left, top, CLIENT[0] * z, CLIENT[1] * z), z)
            black = all(data[3 * (y * width + xx):3 * (y * width + xx) + 3] == b"\0\0\0"
                        for y in (0, top - 1, height - 1) for xx in range(0, width, 7))
            ok = black and small is not None and movie.check_frame(small, args.build, "opening").exact
        if ok or time.monotonic() > deadline:
            return ok, z
        time.sleep(0.1)


def esc_while_windowed(x, wid, proc, before):
    """Esc changes nothing of a window that is not fullscreen. Alt+2 after it
    shows that it was taken."""
    send(x, wid, proc, "key", "Escape")
    send(x, wid, proc, "key", "alt+2")
    twice = (CLIENT[0] * 2, CLIENT[1] * 2)
    now = wait_placement(x, wid, proc, lambda p: p[2:] == twice, "Alt+2's zoom")
    send(x, wid, proc, "key", "alt+1")
    back = wait_placement(x, wid, proc, lambda p: p == before, f"Alt+1's {before}")
    return [(now[2:] == twice and back == before,
             f"the window stays at {before}, the player goes on (after Alt+2 {now}, "
             f"Alt+1 {back})")]


def in_and_out(way_in, way_out):
    def row(x, wid, proc, before):
        windowed = before[2:]
        way(x, wid, proc, way_in)
        screen = wait_placement(x, wid, proc, lambda p: p[2:] != windowed, "fullscreen")
        filled, z = fills_screen(x, wid, proc, screen[2:]) if screen != before else (False, 0)
        way(x, wid, proc, way_out)
        back = wait_placement(x, wid, proc, lambda p: p == before, f"the window at {before}")
        return [(filled and z >= 2 and screen[:2] == (0, 0),
                 f"the client area at {z}x fills the screen {screen}, centred on black"),
                (back == before, f"the window is back at {before} ({back})")]
    return row


def check_fullscreen(path, frames):
    if not shutil.which("openbox"):
        checks.check(False, "fullscreen: needs openbox, a window manager that does fullscreen")
        return
    rows = [("Esc while windowed", esc_while_windowed)] + [
        (f"{a} in, {b} out", in_and_out(a, b)) for a, b in FULLSCREEN_ROWS]
    with Display() as x:
        wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", "/dev/null"], env=x.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The window manager is at work once it names its check window on
            # the root; a window the player shows before that would be
            # unmanaged, and its fullscreen requests lost.
            while "window id" not in x.tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout:
                if wm.poll() is not None:
                    checks.check(False, f"fullscreen: openbox ended at its start ({wm.returncode})")
                    return
                time.sleep(0.05)
            # The rows one after the other while a short movie plays; those the
            # movie's end cuts off go on in the next run of the player. One
            # that does not fit a whole run, being its first, fails.
            run = 0
            while rows:
                run += 1
                name = f"full{run}"
                # Every click of a run follows the last one soon enough to be
                # counted with it, as a quick user's are: a double-click that
                # leaves fullscreen is then the mouse's third and fourth click.
                proc = start(x, path, name, {"SDL_MOUSE_DOUBLE_CLICK_TIME": "3600000"})
                wid = window_of(x, proc)
                if not checks.check(wid is not None, f"fullscreen run {run}: a window"):
                    finish(proc, 5)
                    return
                first = True
                try:
                    before = placement(x, wid, proc)
                    while rows:
                        what, row = rows[0]
                        for ok, said in row(x, wid, proc, before):
                            checks.check(ok, f"{what}: {said}")
                        rows.pop(0)
                        first = False
                except Ended as ended:
                    if first:
                        checks.check(False, f"{rows[0][0]}: done within a run of the player, "
                                            f"which ended {ended}")
                        rows.pop(0)
                    else:
                        print(f"     {rows[0][0]}: the movie ended {ended}; again in run "
                              f"{run + 1}")
                code, _ = finish(proc, frames * FRAME_MS / 1000 + 30)
                checks.check(code == 0, f"fullscreen run {run}: the player ends with 0 (got {code})")
                heard = movie.find_chunks(recording(name))
                want = movie.expected_chunks(args.build, "opening", frames)
                trace = os.path.join(tmp, name + ".trace")
                checks.check(movie.chunks_written(trace) == want,
                             f"fullscreen run {run}: every chunk written in order")
                # Less any the device's thread, held up on a loaded machine,
                # never began before the next replaced it.
                began = movie.chunks_written(trace, started_only=True)
                checks.check(heard == began,
                             f"fullscreen run {run}: every chunk begun heard in order ({heard}, "
                             f"begun {began} of {want})")
                blits = trace_blits(name)
                checks.check(len(blits) == frames, f"fullscreen run {run}: every frame drawn once "
                                                   f"({len(blits)} of {frames})")
        finally:
            wm.terminate()
            wm.wait(5)


def check_pause_and_fast_forward(x, path, frames):
    proc = start(x, path, "plain")
    code, _ = finish(proc, frames * FRAME_MS / 1000 + 30)
    checks.check(code == 0, f"unpaused run ends with 0 (got {code})")
    plain = recording("plain")
    plain_blits = trace_blits("plain")

    # Pause for 2 s in the middle of the opening.
    proc = start(x, path, "pause")
    wid = window_of(x, proc)
    time.sleep(2.3)
    keys(x, wid, "key", "space")
    pressed = time.monotonic()
    # Paused once the trace stops growing (a frame lasts 125 ms).
    held = -1
    while time.monotonic() - pressed < 5:
        now = len(trace_blits("pause"))
        if now == held:
            break
        held = now
        time.sleep(0.4)
    frame = movie.decode_frame(x.screenshot(wid))
    time.sleep(max(0.0, pressed + 2.0 - time.monotonic()))
    still = len(trace_blits("pause"))
    keys(x, wid, "key", "space")
    code, _ = finish(proc, frames * FRAME_MS / 1000 + 30)
    checks.check(code == 0, f"pause: the player ends with 0 (got {code})")
    checks.check(held == still and frame == held - 1,
                 f"pause: nothing drawn while paused; the window shows the last frame drawn "
                 f"({frame}, {held} drawn)")
    blits = trace_blits("pause")
    checks.check(len(blits) == len(plain_blits) == frames,
                 f"pause: every frame drawn once ({len(blits)} of {frames})")
    gaps = [b - a for a, b in zip(blits, blits[1:])]
    # However late a busy machine makes a frame, a clock that ran on through
    # the pause would show a gap of about 2000 ms.
    checks.check(max(gaps) < 1000,
                 f"pause: the player's clock stood still, no gap in its trace (longest {max(gaps)} ms)")
    paused = recording("pause")
    start_at = first_chunk(paused)
    runs = silent_runs(paused[start_at:], RATE // 2)
    if checks.check(len(runs) == 1, f"pause: one long silence after the first chunk ({runs})"):
        at, length = runs[0]
        at += start_at
        # The device pauses and resumes between its periods, which lie on
        # multiples of PERIOD in the recording; zeros of the chunk's own that
        # touch the silence stay.
        end = (at + length) // PERIOD * PERIOD
        at = -(-at // PERIOD) * PERIOD
        length = end - at
        stitched = paused[:at] + paused[at + length:]
        print(f"     pause: {length} samples of silence ({length / RATE:.3f} s) at sample {at}")
        # The same chunks as unpaused, each heard that the device began (on a
        # loaded machine its thread may be held up past a write).
        written = movie.chunks_written(os.path.join(tmp, "pause.trace"))
        began = movie.chunks_written(os.path.join(tmp, "pause.trace"), started_only=True)
        checks.check(written == movie.chunks_written(os.path.join(tmp, "plain.trace")) and
                     movie.find_chunks(stitched) == began,
                     f"pause: the same chunks written as unpaused, and heard in order "
                     f"({movie.find_chunks(stitched)}, begun {began} of {written})")
        starts = [s for s, _ in movie.find_chunk_starts(paused)]
        inside = any(a < at < b for a, b in zip(starts, starts[1:]))
        # A chunk's sound is cut where the player starts the next; up to the
        # shorter of the two cuts, every chunk sounds as unpaused.
        mine, theirs = chunk_bodies(stitched), chunk_bodies(plain)
        differ = [k for k in theirs if k in mine and
                  mine[k][:min(len(mine[k]), len(theirs[k]))] !=
                  theirs[k][:min(len(mine[k]), len(theirs[k]))]]
        for k in differ:
            a, b = mine[k], theirs[k]
            first = next(i for i in range(min(len(a), len(b))) if a[i] != b[i])
            print(f"     chunk {k}: {len(a)} and {len(b)} samples, first difference at {first}: "
                  f"{list(a[first:first + 6])} against {list(b[first:first + 6])}")
        checks.check(inside and not differ,
                     f"pause: the silence stands inside a chunk, which goes on after it as "
                     f"unpaused (chunks that differ: {differ})")

    # 8x for about a second.
    proc = start(x, path, "fast")
    wid = window_of(x, proc)
    time.sleep(1.5)
    keys(x, wid, "key", "bracketright", "bracketright", "bracketright")
    time.sleep(1.0)
    keys(x, wid, "key", "BackSpace")
    code, _ = finish(proc, frames * FRAME_MS / 1000 + 30)
    checks.check(code == 0, f"fast forward: the player ends with 0 (got {code})")
    fast = recording("fast")
    checks.check(len(trace_blits("fast")) == frames, "fast forward: every frame drawn")
    events = movie.read_trace(os.path.join(tmp, "fast.trace"))
    # (player ms, quarters, system ms) of each change of speed.
    speeds = [(ms, int(what.split()[1]), int(what.split()[2])) for ms, what in events
              if what.startswith("speed ")]
    checks.check([q for _, q, _ in speeds] == [8, 16, 32, 4],
                 f"fast forward: 2x, 4x, 8x and back to 1x ({speeds})")
    start_at = first_chunk(fast)
    runs = silent_runs(fast[start_at:], RATE // 4)
    if checks.check(len(runs) == 1, f"fast forward: one muted stretch ({runs})") and speeds:
        mute_at, muted = runs[0][0] + start_at, runs[0][1]
        # What the speed saved: how far the player's clock got ahead of the
        # system's while away from 1x.
        away = speeds[-1][2] - speeds[0][2]
        saved = speeds[-1][0] - speeds[0][0] - away
        writes = {}  # chunk: the player's millisecond of its write
        for ms, what in events:
            if what.startswith("wave "):
                found = movie.find_chunk_starts(array.array("h", map(int, what.split()[1:])))
                if found:
                    writes.setdefault(found[0][1], ms)
        starts = movie.find_chunk_starts(fast)
        before = [s for s in starts if s[0] < mute_at]
        after = [s for s in starts if s[0] >= mute_at + muted]
        if checks.check(before and after and all(c in writes for _, c in (before[-1], after[0])),
                        f"fast forward: chunks heard either side of the mute ({starts})"):
            (a_at, a), (b_at, b) = before[-1], after[0]
            # The device plays in real time or slower (a loaded machine holds
            # its thread up, and it does not catch up), so between the chunks
            # either side of the mute it played at most the system's time
            # between their writes, give or take a device period at each end
            # and the trace's whole milliseconds. The movie moved on by what
            # the speed saved more than that.
            slack = 3 * 256 / RATE * 1000 + 2
            moved = writes[b] - writes[a]
            played = (b_at - a_at) / RATE * 1000
            print(f"     fast forward: {away} ms away from 1x saved {saved} ms; muted "
                  f"{muted / RATE:.3f} s; chunks {a} to {b}: moved {moved} ms, played "
                  f"{played:.0f} ms; shorter than unpaused by {(len(plain) - len(fast)) / RATE:.3f} s")
            checks.check(moved - played >= saved - slack,
                         f"fast forward: from chunk {a} to {b} the movie moved on {moved} ms while "
                         f"{played:.0f} ms were heard, the {saved} ms the speed saved more")
            # Muted from the speed-up until the first chunk heard once back
            # at 1x: no longer than the time away and the wait for its write.
            longest = away + (writes[b] - speeds[-1][0]) + slack
            checks.check(muted / RATE * 1000 <= longest,
                         f"fast forward: muted {muted / RATE * 1000:.0f} ms, at most the {away} ms "
                         f"away from 1x and the {writes[b] - speeds[-1][0]} ms to chunk {b}'s write")


SEEK_FRAMES = 2200  # an ending movie: full-size, small from 579, full-size from 2079
# (what, keys after Home, frame steps: +n forward, -n back; None: to the last
# frame[, ms between the keys, 20 unless given]). Each row starts paused at the
# start. Keys sent at once come while the seek before them is under way: a
# step then counts from the frame the seek shows, which the player may not
# have drawn yet when it reaches the target (the start is reached before the
# first frame is drawn).
SEEK_ROWS = (
    ("5 s", ["Right"], 0),
    ("a step at once after Home", [], 1, 0),
    ("two steps at once after Home", [], 2, 0),
    ("a step at once on from 5 s", ["Right"], 1, 0),
    ("a chunk's start, a step on from 5 s", ["Right"], 1),
    ("inside a chunk, three steps on", ["Right"], 3),
    ("a step back from 10 s", ["Right", "Right"], -1),
    ("the switch to small frames at 579", ["Up", "Right", "Right"], "to579"),
    ("after the return at 2079", ["Up", "Up"] + ["Right"] * 11, 0),
    ("Down and Left from there", ["Up", "Up"] + ["Right"] * 11 + ["Down", "Left"], 0),
    ("the last frame", ["Up", "Up"] + ["Right"] * 13, None),
)
SEEK_KEYS_MS = {"Right": 5000, "Left": -5000, "Up": 60000, "Down": -60000}


def resumed_at(rec, want, after=0, least=64, starts=None, next_chunk=None):
    """The first period boundary past `after`, after a period of silence,
    from which the recording plays `want` up to where it takes its next
    buffer (a chunk's start: a loaded machine's device may lag the clock, so
    the player's next buffer may come early in device time), and at least
    `least` samples of it; None if there is none. When `want` ends where the
    player writes chunk `next_chunk`, that write may come before `least`
    samples were heard, as it cuts a buffer short in an unbroken play on such
    a device: then fewer will do, with that chunk next."""
    found = movie.find_chunk_starts(rec)
    chunks = set(found)
    if starts is None:
        starts = [at for at, _ in found]
    for r in range(max(PERIOD, -(-after // PERIOD) * PERIOD), len(rec) - least, PERIOD):
        if any(rec[r - PERIOD:r]):
            continue
        # A player that ends (the last frame) ends its recording too.
        cut = min([at for at in starts if at > r] + [r + len(want), len(rec)])
        if cut in starts:
            # The reset before that write may have come a period or so ahead
            # of it, and the device played silence in between.
            while cut > r and not rec[cut - 1]:
                cut -= 1
        n = min(cut - r, len(want))
        if n >= least and rec[r:r + n] == want[:n]:
            return r
        if next_chunk is None:
            continue
        if (r, next_chunk) in chunks:
            return r  # cut before any of it was heard
        if cut < r + len(want) and (cut, next_chunk) in chunks and rec[r:cut] == want[:cut - r]:
            return r
    return None


def read_wav(path):
    import wave
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def frame_at(times, ms):
    """The frame the export shows at `ms`."""
    return max(i for i, t in enumerate(times) if t <= ms)


def shows(x, wid, proc, picture, timeout=20.0):
    """Whether the window comes to show exactly `picture` above the display
    (the hang guard only bounds the wait; the seek ends when it ends)."""
    deadline = time.monotonic() + timeout
    while True:
        shot = x.screenshot(wid)
        if tuple(shot[:2]) == (picture.width, picture.height) and top(shot) == top(picture):
            return True, movie.decode_frame(shot)
        if proc.poll() is not None or time.monotonic() > deadline:
            return False, movie.decode_frame(shot)
        time.sleep(0.05)


def seek_ended(name, since, first, last, proc, hang=60.0):
    """Waits on the player's record for the seek or step that the keys sent
    after its line `since` asked for: its last note past that line, once no
    restart follows it, is "seeked" or "stepped" at a time in [first, last).
    Returns that note, or the last one when the player ended first (the hang
    guard is only for a player that stopped working)."""
    deadline = time.monotonic() + hang
    while True:
        notes = [(ms, what.split()[0]) for ms, what in movie.read_trace(
            os.path.join(tmp, name + ".trace"))[since:]
                 if what.split()[:1] in (["restart"], ["seeked"], ["stepped"])]
        last_note = notes[-1] if notes else None
        if last_note and last_note[1] != "restart" and first <= last_note[0] < last:
            return last_note
        if proc.poll() is not None or time.monotonic() > deadline:
            return last_note
        time.sleep(0.05)


def heard(path, since, count, proc, hang=60.0):
    """Waits until the recording at `path` holds `count` samples from the
    first sound after a period of silence past sample `since` (the file may
    still be short of the end of what was heard before), or the player ended:
    a loaded machine's device may play far less than the wall clock's time
    (the hang guard is only for a player that stopped working)."""
    deadline = time.monotonic() + hang
    sound_at = None
    while True:
        with open(path, "rb") as f:
            f.seek(since * 2)
            samples = array.array("h")
            samples.frombytes(f.read())
        if sys.byteorder != "little":
            samples.byteswap()
        if sound_at is None:
            sound_at = next((i for i in range(PERIOD, len(samples))
                             if samples[i] and not any(samples[i - PERIOD:i])), None)
        if sound_at is not None and len(samples) >= sound_at + count:
            return
        if proc.poll() is not None or time.monotonic() > deadline:
            return
        time.sleep(0.05)


def grown(path, count, proc, hang=60.0):
    """Waits until the recording at `path` grows by `count` samples, or the
    player ended (the hang guard is only for a player that stopped working)."""
    deadline = time.monotonic() + hang
    start = os.path.getsize(path) // 2
    while os.path.getsize(path) // 2 < start + count:
        if proc.poll() is not None or time.monotonic() > deadline:
            return
        time.sleep(0.05)


def check_seek(x):
    folder = os.path.join(tmp, "seek")
    os.makedirs(folder)
    path = movie.make_sample(args.build, "ending", SEEK_FRAMES, folder)
    out = os.path.join(tmp, "seek-export") + "/"
    subprocess.run([movie.tool_path(args.build), "export", path, "-o", out, "-y"], check=True,
                   capture_output=True, timeout=300)
    with open(os.path.join(out, "timestamps.txt")) as f:
        times = [int(line) for line in f if not line.startswith("#")]
    sound = read_wav(os.path.join(out, "soundtrack.wav"))
    # Where the export's buffers start: up to the next one the device plays
    # the buffer the seek found.
    written = movie.find_chunk_starts(sound)
    writes = [at for at, _ in written]

    def wanted(first):
        end = min([w for w in writes if w > first] + [first + 2000])
        return sound[first:end], dict(written).get(end)

    raw = os.path.join(tmp, "seek.raw")
    proc = start(x, path, "seek")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "seek: a window"):
        finish(proc, 5)
        return
    keys(x, wid, "key", "space")
    heard_from = []  # (what, the export's sample at the row's time)
    for what, seeks, steps, *delay in SEEK_ROWS:
        ms = sum(SEEK_KEYS_MS[k] for k in seeks)
        frame = frame_at(times, ms)
        words = ["Home"] + seeks
        if steps == "to579":
            steps = 579 - frame
        elif steps is None:
            steps = len(times) - 1 - frame
        frame += steps
        words += ["period"] * steps if steps > 0 else ["comma"] * -steps
        if steps:
            ms = times[frame]
        since = len(movie.read_trace(os.path.join(tmp, "seek.trace")))
        keys(x, wid, "key", "--delay", str(delay[0] if delay else 20), *words)
        # However long a busy machine takes to run ahead, the player notes
        # when it is there; the window shows it with its next redraw.
        end = times[frame + 1] if frame + 1 < len(times) else 1 << 40
        note = seek_ended("seek", since, ms if not steps else times[frame], end, proc)
        picture = movie.read_image(os.path.join(out, f"frame-{frame:06d}.png"))
        ok, seen = shows(x, wid, proc, picture)
        if not ok:
            print(f"     seek, {what}: the player's last note {note}")
        checks.check(ok, f"seek, {what}: the window shows the export's frame {frame} at "
                         f"{ms} ms pixel for pixel above the display (shows {seen})")
        heard_from.append((what, ms * RATE // 1000))
        # Heard until the device has played what is compared, then paused
        # again for the next row. What sounds after a silence past what the
        # file held by now is the resumed play.
        grown(raw, FILE_BUFFER + 2 * PERIOD, proc)
        since = os.path.getsize(raw) // 2
        keys(x, wid, "key", "space")
        heard(raw, since, len(wanted(ms * RATE // 1000)[0]) + PERIOD, proc)
        if proc.poll() is None:
            keys(x, wid, "key", "space")
    if proc.poll() is None:
        keys(x, wid, "key", "q")
    code, _ = finish(proc, 30)
    checks.check(code == 0, f"seek: the player ends with 0 (got {code})")
    rec = recording("seek")
    at = 0
    for what, first in heard_from:
        want, next_chunk = wanted(first)
        found = resumed_at(rec, want, at, least=min(64, len(want)), next_chunk=next_chunk)
        checks.check(found is not None and len(want) > 0,
                     f"seek, {what}: resumed, the device plays the export's samples from "
                     f"{first} on, from the start of a period (at {found})")
        if found is not None:
            at = found + PERIOD


def check_screenshot(x, path):
    """S while paused, a frame step, S again: two PNGs numbered 1 and 2, each
    the picture of its frame (veldrin-tool picture) at the movie's own size,
    in the XDG pictures folder, or in the current folder without one; the
    display says "screenshot written" with each one's name, over the top of
    the picture."""
    home = os.path.join(tmp, "home")
    pictures = os.path.join(home, "Pictures")
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(pictures)
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('# xdg-user-dirs\nXDG_DESKTOP_DIR="$HOME/Desktop"\n'
                'XDG_PICTURES_DIR="$HOME/Pictures"\n')
    here = os.path.join(tmp, "here")
    os.makedirs(here)
    rows = (("the XDG pictures folder", home, pictures),
            ("the current folder, with no pictures folder", os.path.join(tmp, "nohome"), here))
    for row, (what, home_dir, folder) in enumerate(rows):
        trace = os.path.join(tmp, f"shot-{row}.trace")
        env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(tmp, "shot.raw"),
               "HOME": home_dir, "XDG_CONFIG_HOME": "", "VELDRIN_TRACE": trace}
        proc = x.run_bg([player, path], env=env, cwd=here)
        wid = window_of(x, proc)
        if not checks.check(wid is not None, f"screenshot, {what}: a window"):
            finish(proc, 5)
            continue
        keys(x, wid, "key", "space", "s", "period", "s")
        names = [os.path.join(folder, f"veldrin-shot000{n}.png") for n in (1, 2)]
        deadline = time.monotonic() + 20
        said = [f"osd screenshot written {os.path.basename(n)}" for n in names]

        def all_said():
            notes = [w for _, w in movie.read_trace(trace)]
            return all(n in notes for n in said)
        while not (all(os.path.exists(n) for n in names) and all_said()) and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        checks.check(all_said(), f"screenshot, {what}: the display says \"screenshot written\" "
                                 f"with each file's name")
        # Paused, the message stays over the top of the picture.
        if os.path.exists(names[1]):
            picture_top = movie.crop(movie.read_image(names[1]), 0, 0, CLIENT[0], 1)
            deadline = time.monotonic() + 10
            while movie.crop(x.screenshot(wid), 0, 0, CLIENT[0], 1) == picture_top and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            checks.check(movie.crop(x.screenshot(wid), 0, 0, CLIENT[0], 1) != picture_top,
                         f"screenshot, {what}: the message covers the picture's top")
        keys(x, wid, "key", "q")
        code, _ = finish(proc, 30)
        frames = []
        for name in names:
            if not os.path.exists(name):
                frames.append(None)
                continue
            image = movie.read_image(name)
            result = movie.check_frame(image, args.build, "opening")
            exact = result.exact and (image.width, image.height) == CLIENT
            frames.append(result.frame if exact else None)
        checks.check(code == 0 and None not in frames and frames[1] == frames[0] + 1,
                     f"screenshot, {what}: veldrin-shot0001.png and 0002.png are the pictures "
                     f"of frames {frames} at {CLIENT[0]}x{CLIENT[1]} pixel for pixel, a step apart")


# Rows of a paused picture above the display (which covers its bottom).
ABOVE_DISPLAY = 64


def top(image, rows=ABOVE_DISPLAY):
    return movie.crop(image, 0, 0, image[0], rows)


def check_display(x, path):
    """The on-screen display: hidden while a movie plays untouched (every
    pixel the player's); shown while paused, over the bottom of the picture
    only; gone a second after the resume, every pixel the player's again."""
    proc = start(x, path, "osd")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "display: a window"):
        finish(proc, 5)
        return

    def until(done, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            shot = x.screenshot(wid)
            if done(shot) or time.monotonic() > deadline or proc.poll() is not None:
                return done(shot), shot

    def exact(shot):
        return movie.check_frame(shot, args.build, "opening").exact

    ok, _ = until(exact)
    checks.check(ok, "display: hidden while playing, the window is the player's picture exactly")
    keys(x, wid, "key", "space")

    def over_bottom(shot):
        frame = movie.decode_frame(shot)
        if frame is None:
            return False
        want = movie.expected_picture(args.build, "opening", frame)
        return top(shot) == top(want) and shot[2] != want.data
    ok, shot = until(over_bottom)
    checks.check(ok, "display: paused, it shows over the bottom of the picture, the rows above "
                     "it the player's")
    # A click on its bar (at zoom 1 it runs from x = 2 to 253 along the
    # picture's bottom): a seek to that point, as the export shows it.
    out = os.path.join(tmp, "display-export") + "/"
    subprocess.run([movie.tool_path(args.build), "export", path, "-o", out, "-y"], check=True,
                   capture_output=True, timeout=300)
    with open(os.path.join(out, "timestamps.txt")) as f:
        times = [int(line) for line in f if not line.startswith("#")]
    info = json.loads(subprocess.run([movie.tool_path(args.build), "info", "--json", path],
                                     check=True, capture_output=True, text=True).stdout)
    click_x = 128
    ms = (click_x - 2) * info["duration_ms"] // (CLIENT[0] - 4)
    frame = frame_at(times, ms)
    x.tool(["xdotool", "mousemove", "--window", wid, str(click_x), str(CLIENT[1] - 4), "click",
            "1"])
    picture = movie.read_image(os.path.join(out, f"frame-{frame:06d}.png"))
    ok, seen = shows(x, wid, proc, picture)
    checks.check(ok, f"display: a click on the middle of its bar shows the export's frame "
                     f"{frame} at {ms} ms (shows {seen})")
    keys(x, wid, "key", "space")
    ok, _ = until(exact)
    checks.check(ok, "display: resumed, it goes, and the window is the player's picture exactly")
    keys(x, wid, "key", "q")
    code, _ = finish(proc, 30)
    checks.check(code == 0, f"display: the player ends with 0 (got {code})")


def check_drop(x, path):
    """A movie dropped onto the window (XDND, as a file manager drops) plays
    in its place from its start, the window at the new movie's size; a
    dropped file that is no movie leaves the one playing alone."""
    folder = os.path.join(tmp, "dropped")
    os.makedirs(folder)
    lms = movie.make_sample(args.build, "lms", 160, folder)
    other = os.path.join(folder, "notes.txt")
    with open(other, "w") as f:
        f.write("not a movie\n")
    proc = start(x, path, "drop")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "drop: a window"):
        finish(proc, 5)
        return
    lms_size = movie.PICTURE_SIZES["lms"]

    def shows_lms(timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            if x.geometry(wid) == lms_size:
                result = movie.check_frame(x.screenshot(wid), args.build, "lms")
                if result.exact:
                    return result.frame
            time.sleep(0.05)
        return None

    done = drop_files(x.name, int(wid, 16), [other])
    time.sleep(0.5)
    checks.check(done and proc.poll() is None and x.geometry(wid) == CLIENT,
                 f"drop: a file that is no movie leaves the movie playing ({x.geometry(wid)})")
    done = drop_files(x.name, int(wid, 16), [lms])
    frame = shows_lms()
    checks.check(done and frame is not None and frame < 40,
                 f"drop: the dropped lms movie plays from its start in the same window, "
                 f"{lms_size[0]}x{lms_size[1]} (frame {frame})")
    keys(x, wid, "key", "q")
    code, err = finish(proc, 30)
    checks.check(code == 0, f"drop: the player ends with 0 (got {code})")

    # Two dropped together: one after the other, then the end.
    short = os.path.join(tmp, "dropped-short")
    os.makedirs(short)
    first = movie.make_sample(args.build, "lms", 24, short)
    second = movie.make_sample(args.build, "opening", 24, short)
    proc = start(x, path, "drop2")
    wid = window_of(x, proc)
    done = drop_files(x.name, int(wid, 16), [first, second]) if wid else False
    frame = shows_lms()
    seen = None
    deadline = time.monotonic() + 30
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            if x.geometry(wid) == CLIENT:
                result = movie.check_frame(x.screenshot(wid), args.build, "opening")
                if result.exact:
                    seen = result.frame
                    break
        except (ValueError, AttributeError, subprocess.TimeoutExpired):
            break
        time.sleep(0.05)
    code, _ = finish(proc, 30)
    checks.check(done and frame is not None and seen is not None and code == 0,
                 f"drop of two: the lms movie plays (frame {frame}), then the opening (frame "
                 f"{seen}), then the player ends with 0 (got {code})")


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_visible(display_name):
    """Whether the X server's current cursor has any pixel that shows
    (XFixes' picture of it): a hidden cursor is a blank one."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    fixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    fixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_int)]
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    try:
        major, minor = ctypes.c_int(5), ctypes.c_int(0)
        fixes.XFixesQueryVersion(dpy, ctypes.byref(major), ctypes.byref(minor))
        image = fixes.XFixesGetCursorImage(dpy)
        if not image:
            return None
        c = image.contents
        shows = any(c.pixels[i] >> 24 for i in range(c.width * c.height))
        x11.XFree(image)
        return shows
    finally:
        x11.XCloseDisplay(dpy)


def check_cursor(x, path):
    """Fullscreen, the cursor hides once the mouse has not moved for a second
    (the player's note says how long after the motion, on its own clock) and
    comes back on the next motion; X's cursor is blank in between."""
    proc = start(x, path, "cursor")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "cursor: a window"):
        finish(proc, 5)
        return
    trace = os.path.join(tmp, "cursor.trace")

    def note_after(since, word):
        deadline = time.monotonic() + 30  # a hang guard, not a margin
        while proc.poll() is None and time.monotonic() < deadline:
            for _, what in movie.read_trace(trace)[since:]:
                if what.startswith(word):
                    return what
            time.sleep(0.05)
        return None
    keys(x, wid, "key", "space", "F11")
    x.tool(["xdotool", "mousemove", "--window", wid, "40", "40"])
    since = len(movie.read_trace(trace))
    x.tool(["xdotool", "mousemove", "--window", wid, "60", "50"])
    hidden = note_after(since, "cursor hidden")
    after = int(hidden.split()[2]) if hidden else None
    checks.check(after is not None and after >= 1000,
                 f"cursor: hidden in fullscreen {after} ms after the last motion")
    checks.check(hidden is not None and cursor_visible(x.name) is False,
                 "cursor: X shows a blank cursor")
    since = len(movie.read_trace(trace))
    x.tool(["xdotool", "mousemove", "--window", wid, "80", "70"])
    shown = note_after(since, "cursor shown")
    checks.check(shown is not None and cursor_visible(x.name) is True,
                 f"cursor: back on motion ({shown})")
    keys(x, wid, "key", "q")
    code, _ = finish(proc, 30)
    checks.check(code == 0, f"cursor: the player ends with 0 (got {code})")


def check_volume(x, path):
    """9 five times: half volume, each sample the export's times 50/100
    rounded towards zero; M: silence."""
    out = os.path.join(tmp, "volume-export.wav")
    subprocess.run([movie.tool_path(args.build), "export", path, "-o", out, "-y"], check=True,
                   capture_output=True, timeout=300)
    sound = read_wav(out)
    proc = start(x, path, "volume")
    wid = window_of(x, proc)
    if not checks.check(wid is not None, "volume: a window"):
        finish(proc, 5)
        return
    # Paused at the start, at half volume, then heard through the first
    # chunk (as long as the device takes to record it: on a loaded machine it
    # may play far less than the wall clock's time), then muted.
    raw = os.path.join(tmp, "volume.raw")
    keys(x, wid, "key", "space", "9", "9", "9", "9", "9", "Home")
    # Past the pause: once the seek that came after it ended, and the file
    # holds what the device played until then (its writes are buffered), what
    # sounds after a silence is the resumed play.
    seek_ended("volume", 0, 0, 1, proc)
    grown(raw, FILE_BUFFER + 2 * PERIOD, proc)
    since = os.path.getsize(raw) // 2
    keys(x, wid, "key", "space")
    writes = [at for at, _ in movie.find_chunk_starts(sound)]
    length = min([w for w in writes if w > 0] + [RATE])
    heard(raw, since, length + PERIOD, proc)
    keys(x, wid, "key", "m")
    # Once the player says it is muted, what the device writes from then on
    # is silent, but for the period it may have been filling and what the
    # driver's file buffer held. Half a second of the device's own time
    # later (a loaded machine slows it down), it is ended.
    trace = os.path.join(tmp, "volume.trace")
    muted_at = None
    while muted_at is None and proc.poll() is None:
        if any(what == "muted" for _, what in movie.read_trace(trace)):
            muted_at = os.path.getsize(raw) // 2 + PERIOD + FILE_BUFFER
        else:
            time.sleep(0.02)
    while muted_at is not None and proc.poll() is None and \
            os.path.getsize(raw) // 2 < muted_at + RATE // 2:
        time.sleep(0.02)
    keys(x, wid, "key", "q")
    code, _ = finish(proc, 30)
    checks.check(code == 0, f"volume: the player ends with 0 (got {code})")
    rec = recording("volume")
    want = array.array("h", [int(v * 50 / 100) for v in sound[:length]])
    # The chunks' starts are found at full volume.
    loud = array.array("h", [max(-32768, min(32767, 2 * v)) for v in rec])
    found = resumed_at(rec, want, least=RATE // 2,
                       starts=[at for at, _ in movie.find_chunk_starts(loud)])
    checks.check(found is not None, f"volume: at 50% the device plays each of the export's first "
                                    f"samples at half, rounded towards zero (at {found})")
    if found is not None and checks.check(muted_at is not None, "volume: the player notes the mute"):
        after = rec[muted_at:]
        checks.check(found < muted_at and len(after) >= RATE // 2 and not any(after),
                     f"volume: muted, the device is silent to the end (from sample {muted_at} "
                     f"of {len(rec)}: {sum(1 for v in after if v)} samples not silent)")


try:
    with Display() as x:
        check_seek(x)
        check_volume(x, sample(240, "volume"))
        check_display(x, sample(240, "display"))
        check_screenshot(x, sample(240, "shot"))
        check_drop(x, sample(240, "drop"))
        check_cursor(x, sample(240, "cursor"))
    short = sample(240, "long")
    with Display() as x:
        check_zoom(x, short)
        check_default_zoom(x, short)
        check_close_keys(x, short)
    # Ten seconds: a row takes about two on two busy cores, and one that the
    # movie's end cuts off goes on in the next run, so this only sets how
    # many runs a slow machine needs.
    fs_frames = 80
    check_fullscreen(sample(fs_frames, "fs"), fs_frames)
    pause_frames = 120
    with Display() as x:
        check_pause_and_fast_forward(
            x, sample(pause_frames, "pause"),
            pause_frames)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
checks.done()
