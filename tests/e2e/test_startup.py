"""Start-up of the real player: its messages, its window, its exit codes."""
import os
import tempfile
import time

from xenv import Checks, Display, Resources, finish, parse_args

args = parse_args()
player = os.path.join(args.build, "veldrin")
checks = Checks()

with Display() as x, tempfile.TemporaryDirectory() as tmp:
    # The messages: each as a box with its caption and on stderr, the window never
    # shown, the exit code once the box is dismissed.
    for what, argv, caption, text, want in [
        ("missing file", [os.path.join(tmp, "missing", "opn.stm")], "VELDRIN 0.004(BETA)",
         "VELDRIN 0.004(BETA): File Cannot Be Opened", 1),
        ("unsupported name", [os.path.join(tmp, "intro.stm")], "VELDRIN (BETA)",
         "File is unsupported at this time", 255),
        # As on a terminal: the desktop entry's word is not there.
        ("no argument", [], "VELDRIN 0.004(BETA)",
         "Drag the stm file you wish to play, onto this file", 255),
    ]:
        proc = x.run_bg([player] + argv)
        box = x.wait_window(caption, proc=proc)
        checks.check(box is not None, f"{what}: a box captioned {caption}")
        checks.check(x.wait_window("VELDRIN", timeout=0.2) is None,
                     f"{what}: the window is never shown")
        if box:
            x.press_return(box[0])
        code, err = finish(proc, 10)
        checks.check(code == want, f"{what}: exits {want} (got {code})")
        checks.check(text in err, f"{what}: the text on stderr")

    # The boxes follow the desktop's scale, from GDK_SCALE or the Xft.dpi resource.
    sizes = {}
    for what, env, resources in [("scale 1", {}, None), ("GDK_SCALE=2", {"GDK_SCALE": "2"}, None),
                                 ("Xft.dpi 192", {}, "Xft.dpi:\t192\n")]:
        held = Resources(x.name, resources) if resources else None
        try:
            proc = x.run_bg([player, os.path.join(tmp, "intro.stm")], env=env)
            box = x.wait_window("VELDRIN (BETA)", proc=proc)
            sizes[what] = box[2:4] if box else None
            if box:
                x.press_return(box[0])
            code, _ = finish(proc, 10)
        finally:
            if held:
                held.__exit__()
        checks.check(box is not None and code == 255, f"box at {what}: shown, then 255 ({code})")
    one = sizes["scale 1"]
    for what in ("GDK_SCALE=2", "Xft.dpi 192"):
        size = sizes[what]
        # Text scales by its font's size, which hinting rounds a little.
        checks.check(one and size and all(1.8 <= b / a <= 2.2 for a, b in zip(one, size)),
                     f"box at {what}: twice the size at scale 1 ({size} against {one})")

    # No display at all: no window can be made, so -1 and no box.
    env = dict(x.env)
    env.pop("DISPLAY")
    import subprocess
    run = subprocess.run([player, "opn.stm"], env=env, capture_output=True, timeout=10)
    checks.check(run.returncode == 255, f"no display exits 255 (got {run.returncode})")

    # A real file, its path holding a blank and passed as two arguments: one path again.
    folder = os.path.join(tmp, "My Movies")
    os.mkdir(folder)
    for name, size in (("opn.stm", (256, 112)), ("live1.lms", (128, 128))):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(bytes(4 * 1024 * 1024))
        proc = x.run_bg([player] + path.split(" "), env={"SDL_AUDIODRIVER": "dummy"})
        win = x.wait_window("VELDRIN", proc=proc)
        checks.check(win is not None, f"{name}: a window titled VELDRIN appears")
        if win:
            checks.check(x.geometry(win[0]) == size,
                         f"{name}: client area {size} (got {x.geometry(win[0])})")
            time.sleep(0.5)
            checks.check(proc.poll() is None, f"{name}: the window stays open")
            x.close_window(win[0])
        code, err = finish(proc, 10)
        checks.check(code == 0, f"{name}: closing the window exits 0 (got {code}) {err.strip()}")

checks.done()
