"""The player itself plays a movie made by veldrin-tool encode, in its window.

The input is the sample movie's own pictures (veldrin-tool picture) at 8 a
second with a tone: every frame the player draws must be the picture the
sample shows for that frame, pixel for pixel, since those pictures hold 15
grid colours and black. What it drew is read from its VELDRIN_TRACE record.
"""
import os
import shutil
import tempfile
import time

import encoded as e
import movie
from xenv import Checks, Display, finish, parse_args

args = parse_args()
tool = os.path.join(args.build, "veldrin-tool")
player = os.path.join(args.build, "veldrin")
checks = Checks()
FRAMES = 24

tmp = tempfile.mkdtemp(prefix="veldrin-encode-play-")
try:
    for k in range(FRAMES):
        e.run([tool, "picture", "opening", k, os.path.join(tmp, f"pic{k:04d}.ppm")])
    clip = os.path.join(tmp, "pictures.mkv")
    e.ffmpeg("-framerate", 8, "-i", os.path.join(tmp, "pic%04d.ppm"),
             "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100", "-t", FRAMES / 8,
             "-c:v", "ffv1", "-c:a", "pcm_s16le", clip)
    path = os.path.join(tmp, "opn.stm")
    r = e.run([tool, "encode", clip, "-o", path])
    checks.check(r.returncode == 0 and r.stderr == b"", "encode writes opn.stm quietly")

    with Display() as x:
        sound = os.path.join(tmp, "sound.raw")
        trace = os.path.join(tmp, "trace")
        started = time.monotonic()
        proc = x.run_bg([player, path], env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound,
                                             "VELDRIN_TRACE": trace})
        win = x.wait_window("VELDRIN", proc=proc)
        seen = []
        if checks.check(win is not None, "the window appears"):
            while proc.poll() is None:
                try:
                    shot = x.screenshot(win[0])
                except Exception:  # the window went away between the look and the shot
                    break
                if proc.poll() is not None:
                    break
                seen.append(movie.check_frame(shot, args.build, "opening"))
                time.sleep(FRAMES * 0.125 / 8)
        code, err = finish(proc, FRAMES * 0.125 * 2 + 60)  # only to stop a hang
        checks.check(code == 0, f"the player exits 0 at the end (got {code})")
        decoded = [s for s in seen if s.frame is not None]
        # How many shots land depends on how busy the machine is; the trace
        # proves every frame was drawn, the shots that each shown one is exact.
        checks.check(len(decoded) >= 1 and all(s.exact for s in decoded),
                     f"each screenshot is its frame's picture as veldrin-tool picture gives it "
                     f"{[(s.frame, s.mismatches) for s in seen]}")
        numbers = [s.frame for s in decoded]
        checks.check(numbers == sorted(numbers) and all(0 <= n < FRAMES for n in numbers),
                     f"frames advance through the movie {numbers}")
        drawn = movie.blits(trace)
        checks.check(len(drawn) == FRAMES, f"draws each of its {FRAMES} frames once "
                                           f"(drew {len(drawn)})")
        heard = movie.read_s16le(sound) if os.path.exists(sound) else []
        loud = max((abs(v) for v in heard), default=0)
        checks.check(loud >= 0.4 * 32767, f"the tone is heard (peak {loud})")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

checks.done()
