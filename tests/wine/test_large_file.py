"""Movies past 32-bit offsets under Wine: the Windows runtime's seek cannot
reach their end either, so veldrin.exe refuses them as files that cannot be
opened, while the largest file whose end a 32-bit offset holds plays on.
The files are sparse: they cost no disk."""

import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import winesession  # noqa: E402

CAPTION = "VELDRIN 0.004(BETA)"


def sparse(folder, name, size):
    with open(os.path.join(folder, name), "wb") as f:
        f.truncate(size)


class LargeFile(unittest.TestCase):
    def test_refused_past_32_bit_offsets(self):
        session = winesession.SESSION
        for name, size in (("opn.stm", 1 << 31), ("opn.stm", (1 << 31) + 1),
                           ("live1.lms", (1 << 32) + 1)):
            with self.subTest(name=name, size=size), \
                    tempfile.TemporaryDirectory(dir=session.root) as cwd:
                sparse(cwd, name, size)
                player = session.start_player(name, cwd=cwd)
                try:
                    box = session.wait_for_box(player, CAPTION)
                    texts = [t for cls, t in box["controls"] if cls.lower() == "static" and t]
                    self.assertEqual(texts, ["File Cannot Be Opened"])
                    self.assertFalse(session.window_geometry("VELDRIN")["visible"])
                    session.dismiss_box(CAPTION)
                    self.assertEqual(player.wait(timeout=20), 1, player.log())
                finally:
                    player.kill()

    def test_largest_that_fits_plays_on(self):
        session = winesession.SESSION
        with tempfile.TemporaryDirectory(dir=session.root) as cwd:
            sparse(cwd, "badend.stm", (1 << 31) - 1)
            player = session.start_player("badend.stm", cwd=cwd)
            try:
                session.wait_for_window(player, "VELDRIN")
                self.assertEqual(session.boxes(), [])
                # A file measured as empty would end after its first frame.
                time.sleep(2)
                self.assertTrue(player.running(), player.log())
            finally:
                player.kill()


if __name__ == "__main__":
    winesession.main()
