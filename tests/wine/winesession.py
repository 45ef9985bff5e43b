"""The world that the Wine tests run veldrin.exe in, and helpers to drive it.

A session is an Xvfb of its own, a Wine prefix made in the build folder and a
PulseAudio daemon with its own runtime folder. `run.py` makes one session for
the whole run and hands it to each test through VELDRIN_WINE_SESSION; a test
started on its own makes (and removes) a session of its own.

Every Wine call has a time limit: a message box that nobody dismisses never
returns. Everything started here runs in its own process group, and ends
with the session on every path (wineserver -k, then the daemons by their id).
"""

import array
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from movie import parse_ppm  # noqa: E402

SESSION_ENV = "VELDRIN_WINE_SESSION"

# Wine calls: start-up of a program is well under a second here; a prefix
# takes 6 to 15 s. The limits are generous so that a slow machine only runs
# slowly, while a program that hangs still ends the test.
PREFIX_TIMEOUT = 180
CALL_TIMEOUT = 60

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Daemons end when the process that started them ends, even by SIGKILL.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def find_tool(*names):
    for name in names:
        path = shutil.which(name) or (name if os.access(name, os.X_OK) else None)
        if path:
            return path
    raise RuntimeError("none of %s is installed" % ", ".join(names))


def wine_binary():
    # The 64-bit loader itself: /usr/bin/wine is a script that warns about
    # a missing 32-bit Wine on every call.
    return find_tool("/usr/lib/wine/wine64", "wine64", "wine")


# What Wine prints when the program it was asked to start died in Wine's own
# start-up, before any of its code ran (seen on a loaded machine).
START_FAILED = b"ShellExecuteEx failed: Internal error"


def run_builtin(session, argv, timeout=60):
    """Runs one of Wine's own programs (`reg`, ...) in the session; a start
    that Wine fails in its own start-up is tried again, up to five times. It
    says so, or (Wine's messages off) ends with 1 having printed nothing,
    which `reg` never does: a key or value it cannot find, it names."""
    for attempt in range(5):
        run = subprocess.run([wine_binary(), *argv], env=session.env(), capture_output=True,
                             timeout=timeout)
        said = (run.stdout + run.stderr).strip()
        if run.returncode == 0 or (START_FAILED not in said and (run.returncode != 1 or said)):
            break
        time.sleep(0.5 * (attempt + 1))
    return run


def wineserver_binary():
    return find_tool("/usr/lib/wine/wineserver64", "wineserver64", "wineserver")


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


class Failure(AssertionError):
    pass


class Program:
    """One Wine process, started in its own group with a deadline."""

    def __init__(self, proc, name, deadline, log_path, respawn=None):
        self.proc = proc
        self.name = name
        self.deadline = deadline
        self.log_path = log_path
        self.started = time.monotonic()
        # For a program run under wineprobe: starts it anew. The probe says
        # how its program ended on its last line; a probe that ended with
        # nothing said never ran (Wine failed it in its own start-up, seen on
        # a loaded machine), and it is started again, a few times at most.
        self.respawn = respawn
        self.respawns = 0

    def _ended_unstarted(self):
        if self.respawn is None or self.respawns >= 4:
            return False
        try:
            with open(self.log_path, errors="replace") as f:
                said = f.read()
        except OSError:
            said = ""
        return not re.search(r"^(exit|start failed) ", said, re.M)

    def _poll(self):
        while self.proc.poll() is not None and self._ended_unstarted():
            self.respawns += 1
            time.sleep(0.5 * self.respawns)
            self.proc = self.respawn()
        return self.proc.poll()

    def running(self):
        return self._poll() is None

    def wait(self, timeout=None):
        """The exit code; the group is killed and Failure raised past the limit."""
        until = None if timeout is None else time.monotonic() + timeout
        try:
            while True:
                limit = self.deadline - time.monotonic()
                if until is not None:
                    limit = min(limit, until - time.monotonic())
                self.proc.wait(timeout=max(0.0, limit))
                code = self._poll()
                if code is not None:
                    return code
        except subprocess.TimeoutExpired:
            kill_group(self.proc)
            raise Failure("%s did not end within %.1f s; killed\n%s" %
                          (self.name, time.monotonic() - self.started, self.log()))

    def kill(self):
        # The whole group, whether or not its first process is still there:
        # the programs that a Wine process starts stay in its group.
        self.respawn = None
        kill_group(self.proc)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                text = f.read()
        except OSError:
            return ""
        return "\n".join(line for line in text.splitlines() if "ALSA lib" not in line)


class Session:
    def __init__(self, build_dir, root):
        self.build_dir = os.path.abspath(build_dir)
        self.root = os.path.abspath(root)
        self.exe = os.path.join(self.build_dir, "veldrin.exe")
        self.probe_exe = os.path.join(self.build_dir, "tests", "wine", "wineprobe.exe")
        self.prefix = os.path.join(self.root, "prefix")
        self.pulse_dir = os.path.join(self.root, "pulse")
        self.pulse_socket = os.path.join(self.pulse_dir, "native")
        self.display = None
        self.owned = []  # daemons that this process started, (name, Popen)
        self.owner = False
        self._sinks = 0

    # ---- set-up and teardown ----------------------------------------------

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display,
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "PULSE_SERVER": "unix:" + self.pulse_socket,
            "XDG_RUNTIME_DIR": self.pulse_dir,
            "PULSE_RUNTIME_PATH": self.pulse_dir,
            "HOME": os.path.join(self.root, "home"),
        })
        env.pop("XAUTHORITY", None)
        env.update(extra)
        return env

    def _daemon(self, name, argv, env=None, **kw):
        log = open(os.path.join(self.root, name + ".log"), "w")
        kw.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=env,
                                start_new_session=True, preexec_fn=_die_with_parent, **kw)
        self.owned.append((name, proc))
        return proc

    def start(self):
        self.owner = True
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        os.makedirs(os.path.join(self.root, "home"))
        os.makedirs(self.pulse_dir, mode=0o700)
        started = time.monotonic()
        self._start_xvfb()
        self._start_pulse()
        self._make_prefix()
        self._hold()
        self.setup_seconds = time.monotonic() - started
        self.save()

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        xvfb = self._daemon("xvfb", [find_tool("Xvfb"), "-displayfd", str(write_fd), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            raise RuntimeError("Xvfb did not start (exit %r)" % xvfb.poll())
        self.display = ":" + number.decode().strip()

    def _start_pulse(self):
        # As our own user (root in CI) with its own runtime folder: no system
        # set-up, no configuration files (-n), no autospawn, anonymous clients
        # on one socket. Sinks are loaded per recording.
        env = self.env()
        self._daemon("pulseaudio", [
            find_tool("pulseaudio"), "-n", "--daemonize=no", "--exit-idle-time=-1",
            "--disallow-exit", "--disable-shm=yes", "--use-pid-file=no",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.pulse_socket,
            "--load=module-null-sink sink_name=silent",
        ], env=env)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run([find_tool("pactl"), "info"], env=env, capture_output=True,
                              timeout=10).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("PulseAudio did not start:\n" + self._read_log("pulseaudio"))

    def _make_prefix(self):
        env = self.env()
        os.makedirs(self.prefix)
        # One server for the whole run rather than one per program; it ends
        # by itself a while after the last program should a run be killed.
        self._call([wineserver_binary(), "-p30"], env, CALL_TIMEOUT, "wineserver -p")
        self._call([wine_binary(), "wineboot", "--init"], env, PREFIX_TIMEOUT, "wineboot")
        # Without a window manager Wine's managed windows stall about 2 s on
        # every close; unmanaged ones close at once.
        self._call([wine_binary(), "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                    "/d", "N", "/f"], env, CALL_TIMEOUT, "reg add")

    def _hold(self):
        # A program that lives as long as the session (its standard input is
        # a pipe from here): without it, a program started a second or more
        # after the last one ended stalled 10 s while Wine's background
        # processes went down and came back.
        self._daemon("hold", [wine_binary(), self.probe_exe, "hold"], env=self.env(),
                     stdin=subprocess.PIPE)

    def _call(self, argv, env, timeout, name):
        # Output to a file, not a pipe: a server that a call leaves running
        # would hold a pipe open and the call would never seem to end.
        log_path = os.path.join(self.root, re.sub(r"\W+", "-", name) + ".log")
        with open(log_path, "w") as log:
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_group(proc)
            raise RuntimeError("%s did not end within %d s" % (name, timeout))
        if proc.returncode != 0:
            with open(log_path, errors="replace") as f:
                raise RuntimeError("%s failed (%d):\n%s" % (name, proc.returncode, f.read()))

    def _read_log(self, name):
        try:
            with open(os.path.join(self.root, name + ".log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def save(self):
        with open(os.path.join(self.root, "session.json"), "w") as f:
            json.dump({"build_dir": self.build_dir, "root": self.root, "display": self.display}, f)

    @classmethod
    def attach(cls, path):
        with open(path) as f:
            data = json.load(f)
        session = cls(data["build_dir"], data["root"])
        session.display = data["display"]
        return session

    def close(self):
        if not self.owner:
            return
        try:
            subprocess.run([wineserver_binary(), "-k"], env=self.env(), timeout=30,
                           capture_output=True)
        except (subprocess.TimeoutExpired, RuntimeError, OSError):
            pass
        for name, proc in reversed(self.owned):
            if proc.stdin:
                proc.stdin.close()
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    kill_group(proc)
        self.owned = []

    # ---- programs -----------------------------------------------------------

    def start_program(self, exe, args=(), cwd=None, timeout=CALL_TIMEOUT, name=None, **env_extra):
        name = name or os.path.basename(exe)
        log_path = os.path.join(self.root, "%s-%d.log" % (name, time.monotonic_ns()))

        def spawn():
            with open(log_path, "w") as log:
                return subprocess.Popen([wine_binary(), exe, *args], cwd=cwd or self.root,
                                        env=self.env(**env_extra), stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

        return Program(spawn(), name, time.monotonic() + timeout, log_path,
                       spawn if exe == self.probe_exe else None)

    def start_player(self, text="", cwd=None, timeout=CALL_TIMEOUT, **env_extra):
        """veldrin.exe with exactly `text` after its quoted name on the command line.

        It runs under wineprobe, whose exit code is the one that Windows
        keeps for the player. The Unix process under it may still die of a
        signal in Wine's own teardown after the program has exited (measured:
        SIGSEGV in 5 of 100 closes during playback, none through wineprobe),
        which says nothing about the program."""
        command = '"%s"' % windows_path(self.exe) + (" " + text if text else "")
        return self.start_program(self.probe_exe, ["run", command], cwd, timeout, "veldrin",
                                  **env_extra)

    def probe(self, *args):
        """wineprobe's records as (word, rest) pairs; [] when it found nothing."""
        proc = subprocess.Popen([wine_binary(), self.probe_exe, *args], env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=CALL_TIMEOUT)
        except subprocess.TimeoutExpired:
            kill_group(proc)
            raise Failure("wineprobe %s did not end" % " ".join(args))
        if proc.returncode not in (0, 1):
            raise Failure("wineprobe %s failed with %d" % (" ".join(args), proc.returncode))
        records = []
        for line in out.decode(errors="replace").splitlines():
            word, _, rest = line.partition(" ")
            records.append((word, rest))
        return records

    def window_geometry(self, title):
        """{'window': (l, t, r, b), 'client': (x, y, w, h), 'visible': bool} or None."""
        info = {}
        for word, rest in self.probe("window", title):
            if word in ("window", "client"):
                info[word] = tuple(int(v) for v in rest.split())
            elif word == "visible":
                info[word] = rest.strip() == "1"
        return info or None

    def boxes(self):
        """Every visible dialog box: [{'rect', 'caption', 'controls': [(class, text)]}]."""
        found = []
        for word, rest in self.probe("boxes"):
            if word == "box":
                found.append({"rect": tuple(int(v) for v in rest.split()), "caption": None,
                              "controls": []})
            elif word == "caption":
                found[-1]["caption"] = unescape(rest)
            elif word == "control":
                cls, _, text = rest.partition(" ")
                found[-1]["controls"].append((cls, unescape(text)))
        return found

    def wait_for_box(self, program, caption, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for box in self.boxes():
                if box["caption"] == caption:
                    return box
            if not program.running():
                raise Failure("%s ended with %r before a box %r appeared\n%s" %
                              (program.name, program.proc.returncode, caption, program.log()))
            time.sleep(0.1)
        raise Failure("no box captioned %r within %d s; boxes: %r" % (caption, timeout, self.boxes()))

    def wait_for_window(self, program, title, timeout=20):
        """The geometry once the window is visible (see window_geometry)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            info = self.window_geometry(title)
            if info and info.get("visible"):
                return info
            if not program.running():
                raise Failure("%s ended with %r before its window showed\n%s" %
                              (program.name, program.proc.returncode, program.log()))
            time.sleep(0.1)
        raise Failure("no visible window %r within %d s" % (title, timeout))

    # ---- the X side -----------------------------------------------------------

    def x_windows(self):
        """Top-level X windows: [(id, name or None, (x, y, w, h))]."""
        out = subprocess.run([find_tool("xwininfo"), "-root", "-children"], env=self.env(),
                             capture_output=True, text=True, timeout=30).stdout
        found = []
        pattern = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*?)"|\(has no name\)):?(?: \(.*\))?\s+'
                             r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$')
        for line in out.splitlines():
            m = pattern.match(line)
            if m:
                x, y = int(m.group(7)), int(m.group(8))
                found.append((m.group(1), m.group(2), (x, y, int(m.group(3)), int(m.group(4)))))
        return found

    def viewable(self, window_id):
        out = subprocess.run([find_tool("xwininfo"), "-id", window_id], env=self.env(),
                             capture_output=True, text=True, timeout=30).stdout
        return "IsViewable" in out

    def x_window_at(self, rect):
        """The viewable top-level X window that covers exactly the Windows rect (l, t, r, b)."""
        want = (rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1])
        for wid, _, geometry in self.x_windows():
            if geometry == want and self.viewable(wid):
                return wid
        raise Failure("no viewable X window at %r among %r" % (want, self.x_windows()))

    def x_window_named(self, name):
        for wid, wname, _ in self.x_windows():
            if wname == name and self.viewable(wid):
                return wid
        return None

    def press(self, window_id, key):
        # A real key press (XTEST) into the window given the input focus. Key
        # events sent to the window (XSendEvent) went astray here: some boxes
        # missed their Return, and a later one closed with nobody pressing.
        subprocess.run([find_tool("xdotool"), "windowfocus", "--sync", window_id, "key", key],
                       env=self.env(), capture_output=True, timeout=30)

    def dismiss_box(self, caption):
        """Presses Return in the box found by its caption, as a user would."""
        wid = self.x_window_named(caption)
        if wid is None:
            box = next(b for b in self.boxes() if b["caption"] == caption)
            wid = self.x_window_at(box["rect"])
        self.press(wid, "Return")

    def screenshot(self, window_id):
        """The X window's pixels as (width, height, rgb bytes)."""
        xwd = subprocess.run([find_tool("xwd"), "-silent", "-id", window_id], env=self.env(),
                             capture_output=True, timeout=30)
        if xwd.returncode != 0:
            raise Failure("xwd of %s: %s" % (window_id, xwd.stderr.decode(errors="replace")))
        ppm = subprocess.run([find_tool("convert"), "xwd:-", "ppm:-"], input=xwd.stdout,
                             capture_output=True, timeout=30, check=True).stdout
        return parse_ppm(ppm)

    def client_shot(self, title):
        """The window's client area as (width, height, rgb), at the offset that Wine reports."""
        info = self.window_geometry(title)
        if not info:
            raise Failure("no window %r" % title)
        wid = self.x_window_at(info["window"])
        found = [w for w in self.x_windows() if w[0] == wid]
        if not found:
            raise Failure("the X window of %r went away" % title)
        _, _, (xx, xy, _, _) = found[0]
        cx, cy, cw, ch = info["client"]
        width, height, rgb = self.screenshot(wid)
        return crop((width, height, rgb), cx - xx, cy - xy, cw, ch)

    # ---- sound ------------------------------------------------------------------

    def recorder(self, rate):
        """A sink at one rate that records every sample played into it."""
        self._sinks += 1
        return Recorder(self, "rec%d_%d" % (os.getpid(), self._sinks), rate)

    def pactl(self, *args):
        result = subprocess.run([find_tool("pactl"), *args], env=self.env(), capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            raise Failure("pactl %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout.strip()


class Recorder:
    """A pipe sink made the default sink while it is open.

    Measured here: Wine's output into a null sink came back through its monitor
    with gaps and lost samples, while a pipe sink timed by the system clock
    delivered every sample. At the stream's own rate, mono s16le, nothing is
    resampled, so the samples recorded are the samples played; when Wine runs
    short of sound under load, the sink plays runs of silence in between.
    """

    def __init__(self, session, name, rate):
        self.session = session
        self.name = name
        self.rate = rate
        self.fifo = os.path.join(session.root, name + ".fifo")
        self.data = bytearray()
        self.module = None
        self.thread = None

    def __enter__(self):
        if os.path.exists(self.fifo):
            os.unlink(self.fifo)
        os.mkfifo(self.fifo)
        self.module = self.session.pactl(
            "load-module", "module-pipe-sink", "sink_name=" + self.name, "file=" + self.fifo,
            "format=s16le", "rate=%d" % self.rate, "channels=1", "use_system_clock_for_timing=yes")
        self.session.pactl("set-default-sink", self.name)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        return self

    def _read(self):
        with open(self.fifo, "rb", buffering=0) as f:
            while True:
                chunk = f.read(65536)
                if not chunk:
                    return
                self.data += chunk

    def __exit__(self, *exc):
        try:
            self.session.pactl("set-default-sink", "silent")
            self.session.pactl("unload-module", self.module)
        finally:
            if self.thread:
                self.thread.join(timeout=10)
        return False

    def samples(self):
        out = array.array("h")
        out.frombytes(bytes(self.data[:len(self.data) // 2 * 2]))
        if sys.byteorder != "little":
            out.byteswap()
        return out


# ---- small helpers ----------------------------------------------------------------


def windows_path(path):
    # Wine maps the Unix root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)),
                  text)


def crop(image, x, y, w, h):
    width, height, rgb = image
    if x < 0 or y < 0 or x + w > width or y + h > height:
        raise Failure("crop %r outside a %dx%d image" % ((x, y, w, h), width, height))
    rows = [rgb[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3] for row in range(h)]
    return w, h, b"".join(rows)


def _raise_exit(signum, _frame):
    raise SystemExit(128 + signum)


def catch_signals():
    # So that `finally` blocks run when the run is stopped.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _raise_exit)


class session_for_test:
    """The run's session when run.py started this test, else one of its own."""

    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.session = None

    def __enter__(self):
        path = os.environ.get(SESSION_ENV)
        if path:
            self.session = Session.attach(path)
        else:
            catch_signals()
            root = tempfile.mkdtemp(prefix="wine-", dir=os.path.abspath(self.build_dir))
            self.session = Session(self.build_dir, root)
            try:
                self.session.start()
            except BaseException:
                self.session.close()
                raise
        return self.session

    def __exit__(self, *exc):
        if self.session.owner:
            self.session.close()
            shutil.rmtree(self.session.root, ignore_errors=True)
        return False


# ---- running a test script -----------------------------------------------------------

SESSION = None
# The Linux build whose veldrin-tool writes the sample movies.
TOOL_BUILD = None


def main():
    """Runs the calling script's unittest cases against a session.

    Arguments as ctest gives them to the Linux end-to-end tests:
    --build BUILD_DIR (the Windows build) --source SOURCE_DIR.
    """
    import argparse
    import unittest

    global SESSION, TOOL_BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--tool-build", help="the Linux build with veldrin-tool (default: "
                        "SOURCE/build)")
    args, rest = parser.parse_known_args()
    TOOL_BUILD = os.path.abspath(args.tool_build or os.path.join(args.source, "build"))
    if not os.path.isfile(os.path.join(args.build, "veldrin.exe")):
        sys.exit("no veldrin.exe in %s" % args.build)
    with session_for_test(args.build) as session:
        SESSION = session
        program = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False,
                                verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)
