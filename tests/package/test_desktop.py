"""The freedesktop path, end to end: the Debian package unpacked into a
private root that XDG_DATA_DIRS points at, with the caches its install
triggers would build. The desktop's own tools name our types for the movie
files and veldrin.desktop as their default, and `gio launch` (what a file
manager does on a double-click or a drop) starts the installed player under
Xvfb: its window shows the movie's frames and it ends with 0. Launched with
no file it waits in a window that takes a drop; movies dropped there or
launched together play in turn in one window; a seek lands on its frame.

    python3 tests/package/test_desktop.py --deb veldrin_X_amd64.deb
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
from xenv import Display, drop_files  # noqa: E402

DEB = None
_PR_SET_CHILD_SUBREAPER = 36

# (what, folder under the temporary one, file name, kind, its MIME type)
CASES = [
    ("opening movie", "", "opn.stm", "opening", "video/x-veldrin-stm"),
    ("LMS movie in capitals, in a folder with blanks", "My Old Movies", "LIVE1.LMS", "lms",
     "video/x-veldrin-lms"),
]
# Frames in each sample: seconds long enough to catch the window at a frame.
FRAMES = {"opening": 40, "lms": 80}


def children_named(name):
    """Our own child processes with that command name."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if comm == name and ppid == os.getpid():
            found.append(int(entry))
    return found


def wait_exit(pid, timeout):
    """The exit code of a child, or None if it is still running at the limit."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    return None


class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = os.path.join(cls.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", DEB, root], check=True)
        share = os.path.join(root, "usr", "share")
        # What the package's triggers do on a real install.
        subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True)
        subprocess.run(["update-desktop-database", os.path.join(share, "applications")],
                       check=True)
        home = os.path.join(cls.tmp.name, "home")
        os.makedirs(home)
        cls.root = root
        cls.desktop_file = os.path.join(share, "applications", "veldrin.desktop")
        cls.env = dict(os.environ)
        cls.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_DIRS": share,
            # GNOME's tools, which read the same databases as every file manager.
            "XDG_CURRENT_DESKTOP": "GNOME",
            "PATH": os.path.join(root, "usr", "bin") + os.pathsep + os.environ["PATH"],
            "SDL_AUDIODRIVER": "dummy",
        })
        cls.tool = os.path.join(root, "usr", "bin")
        # The player outlives gio launch; as our child again it tells us its exit code.
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def xdg(self, *args):
        run = subprocess.run(["xdg-mime", "query", *args], env=self.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.strip()

    def sample(self, folder, name, kind):
        where = os.path.join(self.tmp.name, "movies", folder)
        os.makedirs(where, exist_ok=True)
        made = movie.make_sample(self.tool, kind, FRAMES[kind], folder=where)
        path = os.path.join(where, name)
        os.rename(made, path)
        return path

    def test_types_and_default(self):
        for what, folder, name, kind, mime in CASES:
            with self.subTest(what):
                path = self.sample(folder, name, kind)
                self.assertEqual(self.xdg("filetype", path), mime)
                self.assertEqual(self.xdg("default", mime), "veldrin.desktop")

    def test_gio_launch_plays(self):
        with Display() as x:
            env = dict(self.env, DISPLAY=x.name)
            for what, folder, name, kind, mime in CASES:
                with self.subTest(what):
                    path = self.sample(folder, name, kind)
                    pid, trace = self.launch(env, kind, path)
                    try:
                        frame = self.frame_shown(x, kind)
                        self.assertIsNotNone(frame, "the window showed a frame of the movie")
                    finally:
                        code = self.ended(pid)
                    self.assertEqual(code, 0, "the player ends with 0 after the movie")
                    self.assertEqual(len(movie.blits(trace)), FRAMES[kind],
                                     "every frame of the movie was drawn")

    def launch(self, env, name, *paths):
        """The player that `gio launch` of the installed entry started, and
        its trace's path."""
        trace = os.path.join(self.tmp.name, "trace-%s.txt" % name)
        log = os.path.join(self.tmp.name, "launch-%s.log" % name)
        with open(log, "w") as out:
            launch = subprocess.run(["gio", "launch", self.desktop_file, *paths],
                                    env=dict(env, VELDRIN_TRACE=trace), stdout=out,
                                    stderr=out, timeout=60)
        with open(log) as f:
            self.assertEqual(launch.returncode, 0, f.read())
        deadline = time.monotonic() + 30
        players = []
        while not players and time.monotonic() < deadline:
            players = children_named("veldrin")
            time.sleep(0.05)
        self.assertEqual(len(players), 1, "one player started")
        return players[0], trace

    def notes(self, trace):
        return [what for _, what in movie.read_trace(trace)]

    def until(self, done, timeout=30):
        deadline = time.monotonic() + timeout
        while not done() and time.monotonic() < deadline:
            time.sleep(0.05)
        return done()

    def ended(self, pid):
        code = wait_exit(pid, 120)
        if code is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        return code

    def test_gio_launch_with_no_file_takes_a_drop_and_seeks(self):
        lms = self.sample("idle", "live2.lms", "lms")
        opening = os.path.join(self.tmp.name, "movies", "idle", "opn.stm")
        os.rename(movie.make_sample(self.tool, "opening", 160,
                                    folder=os.path.dirname(opening)), opening)
        export = os.path.join(self.tmp.name, "idle-export") + "/"
        subprocess.run([os.path.join(self.tool, "veldrin-tool"), "export", opening, "-o", export,
                        "-y"], check=True, capture_output=True, timeout=300)
        with open(os.path.join(export, "timestamps.txt")) as f:
            times = [int(line) for line in f if not line.startswith("#")]
        at_5s = max(i for i, t in enumerate(times) if t <= 5000)
        with Display() as x:
            env = dict(self.env, DISPLAY=x.name)
            pid, trace = self.launch(env, "idle")
            try:
                self.assertTrue(self.until(lambda: "idle" in self.notes(trace)),
                                "the window waits for a movie")
                window = x.wait_window("VELDRIN")
                self.assertIsNotNone(window, "a window titled VELDRIN")
                self.assertTrue(drop_files(x.name, int(window[0], 16), [lms, opening]),
                                "the window took the drop")
                self.assertIsNotNone(self.frame_shown(x, "lms"), "the dropped lms movie plays")
                self.assertIsNotNone(self.frame_shown(x, "opening"),
                                     "then the opening, in the same window")
                # Paused, Home and Right: the frame at 5 s, above the display.
                wid = window[0]
                x.tool(["xdotool", "windowfocus", "--sync", wid])
                x.tool(["xdotool", "key", "--delay", "20", "space", "Home", "Right"])
                self.assertTrue(self.until(lambda: any(
                    w.startswith("seeked") and ms == 5000 for ms, w in movie.read_trace(trace))),
                    "the player notes its seek to 5 s")
                want = movie.read_image(os.path.join(export, "frame-%06d.png" % at_5s))
                rows = 64  # above the display, which covers the paused picture's bottom

                def top(image):
                    try:
                        return movie.crop(image, 0, 0, want.width, rows)
                    except ValueError:
                        return None  # not the opening's size
                self.assertTrue(self.until(lambda: top(x.screenshot(wid)) == top(want)),
                                "the window shows the export's frame %d at 5 s" % at_5s)
                x.tool(["xdotool", "key", "q"])
            finally:
                code = self.ended(pid)
            self.assertEqual(code, 0, "q ends the player with 0")

    def test_gio_launch_of_several_plays_them_in_turn(self):
        lms = self.sample("several", "live1.lms", "lms")
        opening = self.sample("several", "opn.stm", "opening")
        with Display() as x:
            env = dict(self.env, DISPLAY=x.name)
            pid, trace = self.launch(env, "several", lms, opening)
            try:
                self.assertIsNotNone(self.frame_shown(x, "lms"), "the lms movie plays")
                self.assertIsNotNone(self.frame_shown(x, "opening"),
                                     "then the opening, in the same window")
                self.assertEqual(children_named("veldrin"), [pid], "one player for both")
            finally:
                code = self.ended(pid)
            self.assertEqual(code, 0, "the player ends with 0 after the second")
            self.assertEqual(len(movie.blits(trace)), FRAMES["lms"] + FRAMES["opening"],
                             "every frame of both was drawn once")

    def frame_shown(self, x, kind):
        """The number of a frame that the player's window showed, checked pixel by
        pixel against what the player draws for it."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            window = x.wait_window("VELDRIN", timeout=1)
            if window:
                try:
                    check = movie.check_frame(movie.Image(*x.screenshot(window[0])), self.tool,
                                              kind)
                except Exception:
                    check = None  # the window went away while it was read
                if check and check.frame is not None and check.exact:
                    return check.frame
            time.sleep(0.05)
        return None


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    args, rest = parser.parse_known_args()
    DEB = os.path.abspath(args.deb)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
