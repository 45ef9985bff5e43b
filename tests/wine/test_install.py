"""The installer under Wine: a silent install (/S) registers "Play with
veldrin" for .stm and .lms in the user's classes, with the program, its
uninstaller and a Start-menu entry; the silent uninstall leaves the prefix's files and the user's registry as they
were before the install."""

import glob
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import winesession  # noqa: E402

CLASSES = r"HKCU\Software\Classes"


def installer_path(session):
    found = glob.glob(os.path.join(session.build_dir, "veldrin-*-setup.exe"))
    if len(found) != 1:
        raise winesession.Failure("one installer in %s (cmake --build %s --target "
                                  "veldrin-installer), found %r" %
                                  (session.build_dir, session.build_dir, found))
    return found[0]


def run_wine(session, args, timeout=120):
    proc = session.start_program(args[0], args[1:], timeout=timeout,
                                 name=os.path.basename(args[0]))
    return proc.wait(timeout=timeout), proc


def reg_query(session, key, *flags):
    run = subprocess.run([winesession.wine_binary(), "reg", "query", key, *flags],
                         env=session.env(), capture_output=True, timeout=60)
    return run.returncode, run.stdout.decode("utf-8", errors="replace")


def default_value(session, key):
    code, out = reg_query(session, key, "/ve")
    if code != 0:
        return None
    match = re.search(r"\(Default\)\s+REG_SZ\s+(.*)", out) or re.search(r"<NO NAME>\s+REG_SZ\s+(.*)",
                                                                       out)
    return match.group(1).strip() if match else None


def user_registry(session):
    """Every key and value of HKCU, as the registry holds it now."""
    out = os.path.join(session.root, "hkcu-%d.reg" % time.monotonic_ns())
    run = subprocess.run([winesession.wine_binary(), "reg", "export", "HKCU", winesession.windows_path(out), "/y"],
                         env=session.env(), capture_output=True, timeout=60)
    if run.returncode != 0:
        raise winesession.Failure("reg export HKCU failed: %r" % run.stderr)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8", "replace")
    return text.splitlines()


def keys_of(lines):
    return {line for line in lines if line.startswith("[")}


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


class Installer(unittest.TestCase):
    def test_install_open_uninstall(self):
        session = winesession.SESSION
        setup = installer_path(session)
        files_before = prefix_files(session)
        keys_before = keys_of(user_registry(session))

        code, proc = run_wine(session, [setup, "/S"])
        self.assertEqual(code, 0, proc.log())
        installed = [f for f in prefix_files(session) - files_before if f.endswith(".exe")]
        exe = [f for f in installed if f.endswith("/veldrin.exe")]
        self.assertEqual(len(exe), 1, installed)
        self.assertTrue(any(f.endswith("/uninstall.exe") for f in installed), installed)
        self.assertTrue(any(f.endswith("veldrin.lnk") for f in prefix_files(session)),
                        "a Start-menu entry")

        # The association, as Explorer reads it.
        for ext in (".stm", ".lms"):
            self.assertEqual(default_value(session, CLASSES + "\\" + ext), "veldrin.movie", ext)
        self.assertEqual(default_value(session, CLASSES + r"\veldrin.movie\shell\open"),
                         "Play with veldrin")
        command = default_value(session, CLASSES + r"\veldrin.movie\shell\open\command")
        self.assertRegex(command, r'^".*\\veldrin\.exe" "%1"$')
        code, out = reg_query(session, r"HKCU\Software\Microsoft\Windows\CurrentVersion"
                              r"\Uninstall\veldrin", "/v", "DisplayVersion")
        self.assertEqual(code, 0)
        self.assertIn(os.path.basename(setup).split("-")[1], out, "the installer's version")

        uninstaller = os.path.join(session.prefix, "drive_c", exe[0].replace("veldrin.exe",
                                                                             "uninstall.exe"))
        code, proc = run_wine(session, [uninstaller, "/S"])
        self.assertEqual(code, 0, proc.log())
        # The silent uninstaller runs from a copy of itself and ends early.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and os.path.exists(uninstaller):
            time.sleep(0.2)
        self.assertEqual(sorted(prefix_files(session) - files_before), [], "files left behind")
        left = sorted(keys_of(user_registry(session)) - keys_before)
        self.assertEqual(left, [], "registry keys left behind")
        for ext in (".stm", ".lms"):
            self.assertIsNone(default_value(session, CLASSES + "\\" + ext), ext)


if __name__ == "__main__":
    winesession.main()
