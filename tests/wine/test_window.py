"""The main window of veldrin.exe under Wine: a recognised file that exists
opens a visible window titled "VELDRIN" with the kind's client area, which
stays until the user closes it; closing it in the middle of playback ends
the process with 0 long before the movie would have ended."""

import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
import winesession  # noqa: E402

# (what, kind, folder of the movie, command-line text, client width, height)
CASES = [
    ("opening stream", "opening", "", "opn.stm", 256, 112),
    ("LMS stream", "lms", "", "live1.lms", 128, 128),
    # Explorer quotes a dropped path that holds a blank; the player takes the
    # path from between the quotes.
    ("path with a blank, quoted", "ending", "My Movies", '"My Movies\\goodend.stm"', 256, 112),
]
# Seconds the samples last: a close that ends the player at all ends it long
# before that, however slow the machine.
SAMPLE_SECONDS = 60
# Frames that last that long: 125 ms frames, 62.5 ms for LMS.
SAMPLE_FRAMES = {"opening": 480, "ending": 480, "lms": 960}


class MainWindow(unittest.TestCase):
    def test_window_until_closed(self):
        session = winesession.SESSION
        for what, kind, folder, command, width, height in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory(dir=session.root) as cwd:
                os.makedirs(os.path.join(cwd, folder), exist_ok=True)
                movie.make_sample(winesession.TOOL_BUILD, kind, SAMPLE_FRAMES[kind],
                                  folder=os.path.join(cwd, folder))
                player = session.start_player(command, cwd=cwd)
                try:
                    info = session.wait_for_window(player, "VELDRIN")
                    shown = time.monotonic()
                    self.assertEqual(info["client"][2:], (width, height))
                    wid = session.x_window_at(info["window"])
                    self.assertEqual(session.boxes(), [], "no message box")
                    frame = self.wait_for_a_frame(session, player, kind)
                    self.assertTrue(player.running(), "the window stays until it is closed")
                    session.press(wid, "alt+F4")
                    self.assertEqual(player.wait(timeout=20), 0, player.log())
                    self.assertLess(time.monotonic() - shown, SAMPLE_SECONDS,
                                    "ended by the close, not by the end of the movie (frame %d "
                                    "was showing)" % frame)
                finally:
                    player.kill()

    def wait_for_a_frame(self, session, player, kind):
        """The number of a frame that the window shows, once it shows one."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and player.running():
            width, height, rgb = session.client_shot("VELDRIN")
            check = movie.check_frame(movie.Image(width, height, rgb), winesession.TOOL_BUILD,
                                      kind)
            if check.frame is not None:
                return check.frame
            time.sleep(0.1)
        self.fail("no frame of the movie showed")

if __name__ == "__main__":
    winesession.main()
