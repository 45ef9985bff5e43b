"""Failure messages of veldrin.exe under Wine: real message boxes, read
through the window system, dismissed with Return, and the exit codes that
follow. The start-up refusals never show the main window; the sound device's
failure comes from the playback thread, with the window open."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
import winesession  # noqa: E402

UNSUPPORTED = ("File is unsupported at this time\nFiles Supported:\nSONIC CD:\n"
               "opn.stm,goodend.stm,badend.stm\nECCO THE DOLPHIN:\nlive1.lms,live2.lms\n")
NO_FILE = "Drag the stm file you wish to play, onto this file"
CANNOT_OPEN = "File Cannot Be Opened"
CAPTION_BETA = "VELDRIN (BETA)"
CAPTION_VERSION = "VELDRIN 0.004(BETA)"

# (what, command-line text, folders to make, caption, message, exit code as
# the shell sees it: -1 shows as 255)
CASES = [
    ("no argument", "", [], CAPTION_VERSION, NO_FILE, 255),
    ("unsupported name", "intro.stm", [], CAPTION_BETA, UNSUPPORTED, 255),
    ("name one byte short", "pn.stm", [], CAPTION_BETA, UNSUPPORTED, 255),
    ("missing file", "missing\\opn.stm", [], CAPTION_VERSION, CANNOT_OPEN, 1),
    ("missing LMS file", "missing\\live2.lms", [], CAPTION_VERSION, CANNOT_OPEN, 1),
    ("a folder by a recognised name", "badend.stm", ["badend.stm"], CAPTION_VERSION, CANNOT_OPEN,
     1),
    ("a recognised name with a blank after it", "opn.stm ", [], CAPTION_BETA, UNSUPPORTED, 255),
]


class Messages(unittest.TestCase):
    def test_refusals(self):
        session = winesession.SESSION
        for what, command, folders, caption, text, code in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory(dir=session.root) as cwd:
                for folder in folders:
                    os.mkdir(os.path.join(cwd, folder))
                player = session.start_player(command, cwd=cwd)
                try:
                    box = session.wait_for_box(player, caption)
                    texts = [t for cls, t in box["controls"] if cls.lower() == "static" and t]
                    self.assertEqual(texts, [text])
                    buttons = [t for cls, t in box["controls"] if cls.lower() == "button"]
                    self.assertEqual(buttons, ["OK"])
                    window = session.window_geometry("VELDRIN")
                    self.assertIsNotNone(window, "the hidden main window exists")
                    self.assertFalse(window["visible"])
                    self.assertTrue(player.running(), "the box holds the process")
                    session.dismiss_box(caption)
                    self.assertEqual(player.wait(timeout=20), code, player.log())
                finally:
                    player.kill()

    def test_no_sound_device(self):
        # No sound server to reach, and no other device: the format query
        # on the wave mapper fails.
        session = winesession.SESSION
        with tempfile.TemporaryDirectory(dir=session.root) as cwd:
            path = movie.make_sample(winesession.TOOL_BUILD, "opening", folder=cwd)
            player = session.start_player(os.path.basename(path), cwd=cwd,
                                          PULSE_SERVER="unix:" + os.path.join(cwd, "nothing"))
            try:
                box = session.wait_for_box(player, "")
                texts = [t for cls, t in box["controls"] if cls.lower() == "static" and t]
                self.assertEqual(texts, ["SOUND INIT FAILED:QUERY"])
                self.assertTrue(session.window_geometry("VELDRIN")["visible"])
                session.dismiss_box("")
                self.assertEqual(player.wait(timeout=20), 255, player.log())
            finally:
                player.kill()


if __name__ == "__main__":
    winesession.main()
