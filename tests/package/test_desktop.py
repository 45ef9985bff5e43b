"""The freedesktop path, end to end: the Debian package unpacked into a
private root that XDG_DATA_DIRS points at, with the caches its install
triggers would build. The desktop's own tools name our types for the movie
files and veldrin.desktop as their default, and `gio launch` (what a file
manager does on a double-click or a drop) starts the installed player under
Xvfb: its window shows the movie's frames and it ends with 0.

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
from xenv import Display  # noqa: E402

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
                    trace = os.path.join(self.tmp.name, "trace-%s.txt" % kind)
                    # Not a pipe: the player inherits it and would hold it open.
                    log = os.path.join(self.tmp.name, "launch-%s.log" % kind)
                    with open(log, "w") as out:
                        launch = subprocess.run(["gio", "launch", self.desktop_file, path],
                                                env=dict(env, VELDRIN_TRACE=trace),
                                                stdout=out, stderr=out, timeout=60)
                    with open(log) as f:
                        self.assertEqual(launch.returncode, 0, f.read())
                    deadline = time.monotonic() + 30
                    players = []
                    while not players and time.monotonic() < deadline:
                        players = children_named("veldrin")
                        time.sleep(0.05)
                    self.assertEqual(len(players), 1, "one player started")
                    code = None
                    try:
                        frame = self.frame_shown(x, kind)
                        self.assertIsNotNone(frame, "the window showed a frame of the movie")
                        code = wait_exit(players[0], 120)
                        self.assertEqual(code, 0, "the player ends with 0 after the movie")
                    finally:
                        if code is None:
                            os.kill(players[0], 9)
                            os.waitpid(players[0], 0)
                    self.assertEqual(len(movie.blits(trace)), FRAMES[kind],
                                     "every frame of the movie was drawn")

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
