"""The main window of veldrin.exe under Wine: a recognised file that exists
opens a visible window titled "VELDRIN" with the kind's client area, which
stays until the user closes it; closing it ends the process with 0."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winesession  # noqa: E402

# Long enough to be still playing when it is closed: a file of zeros plays
# as black frames and silence, for about 25 s at any kind's pace.
FILE_BYTES = 4 * 1024 * 1024

# (what, path handed over, client width, client height)
CASES = [
    ("opening stream", "opn.stm", 256, 112),
    ("LMS stream", "live1.lms", 128, 128),
    # Wine, like Explorer, quotes an argument that holds a blank; the player
    # takes the path from between the quotes.
    ("path with a blank, quoted", "My Movies/goodend.stm", 256, 112),
]


class MainWindow(unittest.TestCase):
    def test_window_until_closed(self):
        session = winesession.SESSION
        for what, path, width, height in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory(dir=session.root) as cwd:
                full = os.path.join(cwd, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.truncate(FILE_BYTES)
                player = session.start_player([path], cwd=cwd)
                try:
                    info = session.wait_for_window(player, "VELDRIN")
                    self.assertEqual(info["client"][2:], (width, height))
                    wid = session.x_window_at(info["window"])
                    self.assertEqual(session.boxes(), [], "no message box")
                    time.sleep(0.5)
                    self.assertTrue(player.running(), "the window stays until it is closed")
                    session.press(wid, "alt+F4")
                    self.assertEqual(player.wait(timeout=20), 0, player.log())
                finally:
                    player.kill()


if __name__ == "__main__":
    winesession.main()
