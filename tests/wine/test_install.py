"""The installer under Wine: a silent install (/S) registers "Play with
veldrin" for .stm and .lms in the user's classes, with the program, its
uninstaller and a Start-menu entry (which Wine's menu builder turns into an
entry of the Linux menu); the classes root that the shell reads holds the
association, the file type's icon is the program's icon, and `start` on a
movie file (no program named) plays it in the installed player; the silent
uninstall leaves the prefix's files, the user's registry and the machine's
classes as they were, and no dead entry in the Linux menu. The starting
states with other associations are test_associations'."""

import glob
import os
import re
import signal
import subprocess
import tempfile
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
import winesession  # noqa: E402

CLASSES = r"HKCU\Software\Classes"
MACHINE_CLASSES = r"HKLM\Software\Classes"

# Movies opened through the association: (what, kind, folder, as `start` is
# given the file). The command line the shell builds quotes the path.
OPEN_CASES = [
    ("Windows path", "opening", "", "windows"),
    ("Windows path with a blank", "ending", "My Movies", "windows"),
    ("Unix path with a blank", "lms", "My Movies", "unix"),
]
# Frames of the samples that last a minute: ended by the close, not by their end.
OPEN_FRAMES = {"opening": 480, "ending": 480, "lms": 960}
# Generous, so that a busy machine is only slow: the window shows, a frame
# shows, the player goes after its close.
OPEN_TIMEOUT = 30


def installer_path(session):
    found = glob.glob(os.path.join(session.build_dir, "veldrin-*-setup.exe"))
    if len(found) != 1:
        raise winesession.Failure("one installer in %s (cmake --build %s --target "
                                  "veldrin-installer), found %r" %
                                  (session.build_dir, session.build_dir, found))
    return found[0]


def run_wine(session, args, timeout=120):
    # A start that Wine fails in its own start-up says so, or (its own
    # messages off) ends with 1 having printed nothing, which a silent
    # install or uninstall never does: started again, a few times at most.
    for attempt in range(5):
        proc = session.start_program(args[0], args[1:], timeout=timeout,
                                     name=os.path.basename(args[0]))
        code = proc.wait(timeout=timeout)
        said = proc.log().strip()
        if code == 0 or (winesession.START_FAILED.decode() not in said and
                         (code != 1 or said)):
            break
        time.sleep(0.5 * (attempt + 1))
    return code, proc


def reg_query(session, key, *flags):
    run = winesession.run_builtin(session, ["reg", "query", key, *flags])
    return run.returncode, run.stdout.decode("utf-8", errors="replace")


def default_value(session, key):
    code, out = reg_query(session, key, "/ve")
    if code != 0:
        return None
    match = re.search(r"\(Default\)\s+REG_SZ\s+(.*)", out) or re.search(r"<NO NAME>\s+REG_SZ\s+(.*)",
                                                                       out)
    value = match.group(1).strip() if match else None
    # Wine's answer for a key without a default.
    return None if value == "(value not set)" else value


def registry(session, key):
    """Every key and value under `key`, as the registry holds it now."""
    out = os.path.join(session.root, "export-%d.reg" % time.monotonic_ns())
    run = winesession.run_builtin(session, ["reg", "export", key, winesession.windows_path(out), "/y"])
    if run.returncode != 0:
        raise winesession.Failure("reg export %s failed: %r" % (key, run.stderr))
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8", "replace")
    return text.splitlines()


def processes_with(mark):
    """(id, command line) of every process whose command line holds `mark`.
    The shell starts programs in a session of their own, so they are found
    by the movie they were given rather than as children of ours."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if mark in command:
            found.append((int(entry), command))
    return found


def players_of(mark):
    return [p for p in processes_with(mark) if "veldrin.exe" in p[1].lower()]


def end_processes(mark):
    # The player, and a start.exe still showing a box.
    for pid, _ in processes_with(mark):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# Wine's own: the sound driver lists its devices here the first time a
# program plays sound in the prefix, as the player opened through the
# association does.
WINE_STATE = "[HKEY_CURRENT_USER\\Software\\Wine\\Drivers"


def keys_of(lines):
    return {line for line in lines if line.startswith("[") and not line.startswith(WINE_STATE)}


def prefix_files(session):
    drive = os.path.join(session.prefix, "drive_c")
    files = set()
    for folder, dirs, names in os.walk(drive):
        rel = os.path.relpath(folder, drive)
        # Wine's and Windows' own scratch space.
        if re.search(r"(^|/)(temp|Temp)(/|$)", rel) or rel.startswith("windows"):
            continue
        files.add(rel + "/")
        for name in names:
            files.add(os.path.join(rel, name))
    return files


PROGID = "veldrin.movie"
EXTENSIONS = (".stm", ".lms")


def open_with(session, ext):
    code, out = reg_query(session, CLASSES + "\\" + ext + r"\OpenWithProgids")
    return out if code == 0 else ""


def version_of(setup):
    return os.path.basename(setup).split("-")[1]


def linux_menu_files(session):
    # Where Wine's menu builder puts the entry for the Start-menu shortcut
    # in the Linux desktop's menu.
    home = os.path.join(session.root, "home")
    return [os.path.join(home, ".local", "share", "applications", "wine", "Programs",
                         "veldrin.desktop"),
            os.path.join(home, ".config", "menus", "applications-merged",
                         "wine-Programs-veldrin.menu")]


def uninstaller_path(session):
    """The installed uninstaller, from the installation's uninstall key."""
    code, out = reg_query(session, r"HKCU\Software\Microsoft\Windows\CurrentVersion"
                          r"\Uninstall\veldrin", "/v", "InstallLocation")
    if code != 0:
        raise winesession.Failure("no installation to uninstall")
    location = re.search(r"REG_SZ\s+(.*)", out).group(1).strip()
    return os.path.join(session.prefix, "drive_c", location[3:].replace("\\", "/"),
                        "uninstall.exe")


def uninstall_silently(session):
    uninstaller = uninstaller_path(session)
    code, proc = run_wine(session, [uninstaller, "/S"])
    if code != 0:
        raise winesession.Failure("the uninstaller failed (%r)\n%s" % (code, proc.log()))
    wait_uninstalled(session, uninstaller)


def wait_uninstalled(session, uninstaller):
    # The uninstaller runs from a copy of itself and ends early; the copy
    # removes the uninstaller, puts back the associations it found, and then
    # removes the uninstall key. The next install may begin only after that:
    # a copy still at work would undo it (a loaded machine once went on after
    # the 60 s this waited, and its next install lost its key). So the wait is
    # long, and a key still there at its end is a failure.
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\veldrin"
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline and os.path.exists(uninstaller):
        time.sleep(0.2)
    while time.monotonic() < deadline and reg_query(session, key)[0] == 0:
        time.sleep(0.2)
    if os.path.exists(uninstaller):
        raise winesession.Failure("the uninstaller did not remove itself")
    if reg_query(session, key)[0] == 0:
        raise winesession.Failure("the uninstaller left its uninstall key")


class Installer(unittest.TestCase):
    def test_install_open_uninstall(self):
        session = winesession.SESSION
        setup = installer_path(session)
        files_before = prefix_files(session)
        keys_before = keys_of(registry(session, "HKCU"))
        machine_before = keys_of(registry(session, MACHINE_CLASSES))

        code, proc = run_wine(session, [setup, "/S"])
        self.assertEqual(code, 0, proc.log())
        installed = [f for f in prefix_files(session) - files_before if f.endswith(".exe")]
        exe = [f for f in installed if f.endswith("/veldrin.exe")]
        self.assertEqual(len(exe), 1, installed)
        self.assertTrue(any(f.endswith("/uninstall.exe") for f in installed), installed)
        texts = sorted(os.path.basename(f) for f in prefix_files(session) - files_before
                       if f.endswith(".txt"))
        self.assertEqual(texts, ["LICENSE.txt", "README.txt"])
        self.assertTrue(any(f.endswith("veldrin.lnk") for f in prefix_files(session)),
                        "a Start-menu entry")
        # Wine's menu builder makes an entry of the Linux menu from the shortcut,
        # a moment after the install.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not all(map(os.path.exists,
                                                           linux_menu_files(session))):
            time.sleep(0.2)
        self.assertEqual([f for f in linux_menu_files(session) if not os.path.exists(f)], [],
                         "Wine's Linux menu entry for the shortcut")

        # The association, as Explorer reads it.
        for ext in EXTENSIONS:
            self.assertEqual(default_value(session, CLASSES + "\\" + ext), PROGID, ext)
            self.assertIn(PROGID, open_with(session, ext), ext)
        self.assertEqual(default_value(session, CLASSES + r"\veldrin.movie\shell\open"),
                         "Play with veldrin")
        command = default_value(session, CLASSES + r"\veldrin.movie\shell\open\command")
        self.assertRegex(command, r'^".*\\veldrin\.exe" "%1"$')
        code, out = reg_query(session, r"HKCU\Software\Microsoft\Windows\CurrentVersion"
                              r"\Uninstall\veldrin", "/v", "DisplayVersion")
        self.assertEqual(code, 0)
        self.assertIn(version_of(setup), out, "the installer's version")

        # The file type's icon is the program's icon VELDRIN.
        icon = default_value(session, CLASSES + r"\veldrin.movie\DefaultIcon")
        match = re.fullmatch(r'"(.*)",(-?\d+)', icon or "")
        self.assertTrue(match, icon)
        shown = dict(session.probe("fileicon", match.group(1), match.group(2)))
        self.assertEqual((shown.get("resource"), shown.get("stock")), ("1", "0"), shown)

        # ShellExecute reads the merged classes root, not HKCU itself.
        for ext in EXTENSIONS:
            self.assertEqual(default_value(session, "HKCR\\" + ext), PROGID, ext)
        installed_exe = "C:\\" + exe[0].replace("/", "\\")
        for case in OPEN_CASES:
            with self.subTest(case[0]):
                self.open_through_association(session, installed_exe, *case)

        uninstall_silently(session)
        self.assertEqual(sorted(prefix_files(session) - files_before), [], "files left behind")
        self.assertEqual([f for f in linux_menu_files(session) if os.path.exists(f)], [],
                         "a dead entry in the Linux menu")
        left = sorted(keys_of(registry(session, "HKCU")) - keys_before)
        self.assertEqual(left, [], "registry keys left behind")
        left = sorted(keys_of(registry(session, MACHINE_CLASSES)) - machine_before)
        self.assertEqual(left, [], "machine classes left behind")
        for ext in EXTENSIONS:
            self.assertIsNone(default_value(session, CLASSES + "\\" + ext), ext)

    def open_through_association(self, session, installed_exe, what, kind, folder, form):
        """`start` on the file, as a double-click in Explorer: it returns at once,
        and the installed player's window shows a frame of the movie and goes
        when it is closed."""
        with tempfile.TemporaryDirectory(dir=session.root) as parent:
            os.makedirs(os.path.join(parent, folder), exist_ok=True)
            path = movie.make_sample(winesession.TOOL_BUILD, kind, OPEN_FRAMES[kind],
                                     folder=os.path.join(parent, folder))
            mark = os.path.basename(parent)
            target = ["/unix", path] if form == "unix" else [winesession.windows_path(path)]
            start = session.start_program("start", target, name="start")
            try:
                # A file that opens nothing answers with a box that waits for a click.
                while start.running() and time.monotonic() < start.deadline:
                    self.assertEqual(session.boxes(), [], "start showed a box")
                    time.sleep(0.1)
                self.assertEqual(start.wait(), 0, start.log())

                deadline = time.monotonic() + OPEN_TIMEOUT
                info = None
                while time.monotonic() < deadline:
                    info = session.window_geometry("VELDRIN")
                    if info and info.get("visible"):
                        break
                    self.assertEqual(session.boxes(), [], "a box instead of the window")
                    time.sleep(0.1)
                self.assertTrue(info and info.get("visible"), "no VELDRIN window")
                players = players_of(mark)
                self.assertEqual(len(players), 1, players)
                self.assertTrue(players[0][1].lower().startswith(installed_exe.lower()),
                                "the installed player: %r" % players[0][1])

                frame = None
                while frame is None and time.monotonic() < deadline and players_of(mark):
                    width, height, rgb = session.client_shot("VELDRIN")
                    frame = movie.check_frame(movie.Image(width, height, rgb),
                                              winesession.TOOL_BUILD, kind).frame
                    time.sleep(0.1)
                self.assertIsNotNone(frame, "no frame of the movie showed")

                session.press(session.x_window_at(info["window"]), "alt+F4")
                while players_of(mark) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(players_of(mark), [], "the player ends when closed")
                self.assertIsNone(session.window_geometry("VELDRIN"), "the window went")
            finally:
                start.kill()
                end_processes(mark)


if __name__ == "__main__":
    winesession.main()
