"""Playback by veldrin.exe under Wine, through the real GDI and wave-out:
a generated movie of each kind plays to its end and exits with 0; the
screenshots taken meanwhile show frames whose code and every pixel match the
movie; and the sound recorded from the sink holds each chunk of the movie,
in order, sample for sample."""

import array
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
import winesession  # noqa: E402

# (kind, frames, seconds a frame is held, sample rate): about 4 to 5 s each.
CASES = [
    ("opening", 40, 0.125, 32000),
    ("ending", 40, 0.125, 32000),
    ("lms", 60, 0.0625, 11000),
]

def expected_chunks(path, kind, frames):
    """{chunk index: the 16-bit samples the player should play for it}."""
    with open(path, "rb") as f:
        data = f.read()
    chunks = {}
    for row in movie.walk(winesession.TOOL_BUILD, kind, frames):
        if row["step"] in ("first-read", "chunk") and row["length"] > 0:
            raw = data[row["offset"]:row["offset"] + row["length"]]
            chunks[row["chunk"]] = array.array(
                "h", [(-(b & 0x7F) if b & 0x80 else b) * 256 for b in raw])
    return chunks


def sound_faults(samples, chunks, order):
    """What is wrong with a recording of the whole movie, as a list of texts,
    and the number of samples of silence that the sound system put in.

    Each chunk restarts the device, so the recording must be silence, then
    for each chunk a prefix of it, cut where the next chunk starts, and the
    last one until the process ended. Under load Wine may run short of
    sound and the sink then plays silence until it catches up: such runs of
    zeros may come anywhere, but every sample that is heard must be the
    chunk's next one."""
    starts = movie.find_chunk_starts(samples)
    heard = [index for _, index in starts]
    if heard != order:
        return ["chunks heard %r, expected %r" % (heard, order)], 0
    faults = []
    if any(samples[:starts[0][0]]):
        faults.append("sound before the first chunk")
    end = len(samples)
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    inserted = 0
    for n, (pos, index) in enumerate(starts):
        stop = starts[n + 1][0] if n + 1 < len(starts) else end
        want = chunks[index]
        next_sample = 0
        for i in range(pos, stop):
            if next_sample < len(want) and samples[i] == want[next_sample]:
                next_sample += 1
            elif samples[i] == 0:
                inserted += 1  # silence, in a gap or after the chunk's end
            else:
                faults.append("chunk %d: at sample %d of the recording %d was heard, sample %d "
                              "of the chunk is %s" %
                              (index, i, samples[i], next_sample,
                               want[next_sample] if next_sample < len(want) else "past its end"))
                break
    return faults, inserted


class Playback(unittest.TestCase):
    def test_each_kind_plays_to_its_end(self):
        session = winesession.SESSION
        for kind, frames, frame_seconds, rate in CASES:
            with self.subTest(kind):
                folder = os.path.join(session.root, "play-" + kind)
                os.makedirs(folder, exist_ok=True)
                path = movie.make_sample(winesession.TOOL_BUILD, kind, frames, folder)
                shots = []
                with session.recorder(rate) as recording:
                    player = session.start_player(os.path.basename(path), cwd=folder)
                    try:
                        info = session.wait_for_window(player, "VELDRIN")
                        shown = time.monotonic()
                        self.assertEqual(info["client"][2:], movie.PICTURE_SIZES[kind])
                        missed = 0
                        while player.running():
                            try:
                                shots.append(session.client_shot("VELDRIN"))
                                missed = 0
                            except winesession.Failure:
                                # The window goes away a moment before the
                                # process is seen to end.
                                missed += 1
                                if missed == 5:
                                    raise
                            time.sleep(0.25)
                        self.assertEqual(player.wait(timeout=60), 0, player.log())
                        played = time.monotonic() - shown
                    finally:
                        player.kill()

                # It played rather than quit: not a timing test, a slower
                # machine only takes longer.
                self.assertGreater(played, 0.8 * frames * frame_seconds)

                numbers = []
                for width, height, rgb in shots:
                    check = movie.check_frame(movie.Image(width, height, rgb),
                                              winesession.TOOL_BUILD, kind)
                    if check.frame is None:
                        continue  # before the first frame, or the window going away
                    self.assertTrue(check.exact, "frame %d: %s of its pixels differ" %
                                    (check.frame, check.mismatches))
                    numbers.append(check.frame)
                self.assertGreaterEqual(len(numbers), 3, "frames seen: %r" % numbers)
                self.assertEqual(numbers, sorted(numbers))
                self.assertLess(numbers[-1], frames + 1)

                chunks = expected_chunks(path, kind, frames)
                order = movie.expected_chunks(winesession.TOOL_BUILD, kind, frames)
                faults, inserted = sound_faults(recording.samples(), chunks, order)
                print("%s: %d frames seen of %d, %d chunks heard, %.3f s of silence put in" %
                      (kind, len(numbers), frames, len(order), inserted / rate))
                self.assertEqual(faults, [])


if __name__ == "__main__":
    winesession.main()
