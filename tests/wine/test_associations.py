"""Installing over existing associations, under Wine.

A table of starting states (no association, another program as the default
in the user's or the machine's classes, veldrin already installed), each
installed silently or through the installer's pages: veldrin is always among
the extension's OpenWithProgids, and the default only where there was none
or where the user ticked it; after the uninstall the user's and the
machine's classes are exactly as before, value for value."""

import difflib
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import winesession  # noqa: E402
from test_install import (CLASSES, EXTENSIONS, MACHINE_CLASSES, PROGID,  # noqa: E402
                          default_value, installer_path, open_with, reg_query, registry,
                          run_wine, uninstall_silently, uninstaller_path, version_of,
                          wait_uninstalled)

OTHER = "Other.Player"
OTHER_COMMAND = r'"C:\Program Files\Other\other.exe" "%1"'
ROOTS = {"user": CLASSES, "machine": MACHINE_CLASSES}

# (what, where another program is the default before: [(root, extension)],
#  the installs one after another, then the uninstall, and the default of
#  each extension after the installs, as Windows resolves it).
# An install is "silent" (/S) or the installer's pages, where "tick EXT" /
# "untick EXT" changes that extension's tick and "pages" leaves them as they
# start. The uninstall is silent after a silent install, else interactive.
TABLE = [
    ("no association", [], ["silent"], {".stm": PROGID, ".lms": PROGID}),
    ("another program, user's classes", [("user", ".stm")], ["silent"],
     {".stm": OTHER, ".lms": PROGID}),
    ("another program, machine's classes", [("machine", ".lms")], ["silent"],
     {".stm": PROGID, ".lms": OTHER}),
    ("veldrin already installed", [], ["silent", "silent"], {".stm": PROGID, ".lms": PROGID}),
    ("veldrin already installed beside another program", [("user", ".stm")],
     ["silent", "silent"], {".stm": OTHER, ".lms": PROGID}),
    ("pages as they start, another program", [("user", ".stm")], ["pages"],
     {".stm": OTHER, ".lms": PROGID}),
    ("pages, ticked over another program", [("user", ".stm"), ("machine", ".lms")],
     ["tick .stm"], {".stm": PROGID, ".lms": OTHER}),
    ("pages, tick taken off where there is none", [], ["untick .lms"],
     {".stm": PROGID, ".lms": None}),
    ("pages over a silent install, ticked over another program", [("user", ".stm")],
     ["silent", "tick .stm"], {".stm": PROGID, ".lms": PROGID}),
]

SETUP_CAPTION = "veldrin %s Setup"
UNINSTALL_CAPTION = "veldrin %s Uninstall"
# Pages: time for a page to show and the installer's work, however busy the machine.
PAGE_TIMEOUT = 60
# For run.py: the table takes about 100 s here, a good part of it in reading
# the machine's classes back; room for a machine several times slower.
TEST_TIMEOUT = 900


def reg(session, *args):
    run = winesession.run_builtin(session, ["reg", *args])
    if run.returncode != 0:
        raise winesession.Failure("reg %s: %r" % (" ".join(args), run.stderr + run.stdout))


def classes(session):
    """Every line of the user's and the machine's classes as reg export writes
    them: keys, values, their types and data."""
    lines = []
    for key in (CLASSES, MACHINE_CLASSES):
        code, _ = reg_query(session, key)
        lines += registry(session, key) if code == 0 else ["(no %s)" % key]
    return [line for line in lines if line.strip()]


def effective_default(session, ext):
    """The ProgID that opens the extension: the user's classes over the machine's."""
    for key in (CLASSES, MACHINE_CLASSES):
        value = default_value(session, key + "\\" + ext)
        if value:
            return value
    return None


class Associations(unittest.TestCase):
    def test_existing_associations(self):
        session = winesession.SESSION
        setup = installer_path(session)
        for what, others, installs, defaults in TABLE:
            with self.subTest(what):
                for root, ext in others:
                    self.add_other_program(session, ROOTS[root], ext)
                try:
                    before = classes(session)
                    root_before = {ext: default_value(session, "HKCR\\" + ext)
                                   for ext in EXTENSIONS}
                    for install in installs:
                        self.install(session, setup, install)
                    for ext in EXTENSIONS:
                        self.assertEqual(effective_default(session, ext), defaults[ext],
                                         "the default of %s" % ext)
                        # What the shell opens: veldrin where it took the default,
                        # else what it opened before (Wine's classes root shows the
                        # machine's classes only).
                        self.assertEqual(default_value(session, "HKCR\\" + ext),
                                         PROGID if defaults[ext] == PROGID else root_before[ext],
                                         "the classes root's default of %s" % ext)
                        self.assertIn(PROGID, open_with(session, ext), ext)
                    self.uninstall(session, setup, interactive=installs[-1] != "silent")
                    changed = list(difflib.unified_diff(before, classes(session), n=0,
                                                        lineterm=""))
                    self.assertEqual(changed[2:], [], "the classes after the uninstall")
                finally:
                    for root, ext in others:
                        self.remove_other_program(session, ROOTS[root], ext)

    def add_other_program(self, session, classes_key, ext):
        # Another program's association as its own installer writes it.
        reg(session, "add", classes_key + "\\" + ext, "/ve", "/d", OTHER, "/f")
        reg(session, "add", classes_key + "\\" + ext + r"\OpenWithProgids", "/v", OTHER,
            "/t", "REG_SZ", "/d", "", "/f")
        reg(session, "add", classes_key + "\\" + OTHER, "/ve", "/d", "Other movie", "/f")
        reg(session, "add", classes_key + "\\" + OTHER + r"\shell\open\command", "/ve", "/d",
            OTHER_COMMAND, "/f")

    def remove_other_program(self, session, classes_key, ext):
        for key in (ext, OTHER):
            winesession.run_builtin(session, ["reg", "delete", classes_key + "\\" + key, "/f"])

    def install(self, session, setup, how):
        if how == "silent":
            code, proc = run_wine(session, [setup, "/S"])
            self.assertEqual(code, 0, proc.log())
            return
        caption = SETUP_CAPTION % version_of(setup)
        proc = session.start_program(setup, [], timeout=4 * PAGE_TIMEOUT, name="setup")
        try:
            self.next_page(session, proc, caption, "I Agree")
            if how != "pages":
                change, ext = how.split()
                self.toggle(session, proc, caption, ext)
            self.next_page(session, proc, caption, "Next >")
            self.next_page(session, proc, caption, "Install")
            self.next_page(session, proc, caption, "Close")
            self.assertEqual(proc.wait(timeout=PAGE_TIMEOUT), 0, proc.log())
        finally:
            proc.kill()

    def next_page(self, session, proc, caption, button):
        """Clicks the button once the page that has it shows; fails should
        `proc` (None: not watched) end first."""
        deadline = time.monotonic() + PAGE_TIMEOUT
        while time.monotonic() < deadline:
            if session.probe("click", caption, button):
                return
            if proc is not None and not proc.running():
                self.fail("%s ended (%r) before its %r button\n%s" %
                          (proc.name, proc.proc.returncode, button, proc.log()))
            time.sleep(0.2)
        self.fail("no %r button in %r; boxes: %r" % (button, caption, session.boxes()))

    def toggle(self, session, proc, caption, ext):
        """The extension's tick on the components page changed with the
        keyboard, as a user would: the list takes the focus with a click on
        its first row, then Down to the row of the extension and Space."""
        rows = {".stm": 1, ".lms": 2}
        deadline = time.monotonic() + PAGE_TIMEOUT
        rect = None
        while rect is None and time.monotonic() < deadline:
            found = dict(session.probe("control", caption, "SysTreeView32"))
            rect = tuple(int(v) for v in found["rect"].split()) if "rect" in found else None
            time.sleep(0.2)
        self.assertIsNotNone(rect, "the components page")
        x, y = rect[0] + 60, rect[1] + 8
        subprocess.run([winesession.find_tool("xdotool"), "mousemove", "--sync", str(x), str(y),
                        "click", "1"], env=session.env(), capture_output=True, timeout=30)
        # The click gave the list the focus; the keys go where the focus is.
        keys = ["Home"] + ["Down"] * rows[ext] + ["space"]
        subprocess.run([winesession.find_tool("xdotool"), "key", "--delay", "100", *keys],
                       env=session.env(), capture_output=True, timeout=30)

    def uninstall(self, session, setup, interactive):
        if not interactive:
            uninstall_silently(session)
            return
        uninstaller = uninstaller_path(session)
        caption = UNINSTALL_CAPTION % version_of(setup)
        proc = session.start_program(uninstaller, [], timeout=4 * PAGE_TIMEOUT, name="uninstall")
        try:
            # The pages are a copy's, which this first process starts and leaves.
            self.next_page(session, None, caption, "Uninstall")
            self.next_page(session, None, caption, "Close")
        finally:
            proc.kill()
        wait_uninstalled(session, uninstaller)


if __name__ == "__main__":
    winesession.main()
