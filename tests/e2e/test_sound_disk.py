#!/usr/bin/env python3
"""The sound output through the real SDL2 wave-out layer, recorded by SDL's
disk audio driver (raw signed 16-bit little-endian samples, in the device's
own format, written in real time).

For each kind the probe performs the start-up order with chunk 1 and queues
chunk 2 once the device has played a part of chunk 1, then waits until the
device has played chunk 2 and a fifth of a second more (the probe counts what
the device took, so a busy machine changes none of it). The recording must
hold silence, then chunk 1 times 256 up to the instant of the restart, then
all of chunk 2, then silence. The device never plays faster than the stream's
rate: the driver writes in real time, or slower on a loaded machine. Also:
with no usable driver the format query fails with its message, and the
restart latency of the layer is printed.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from array import array

ap = argparse.ArgumentParser()
ap.add_argument("--build", required=True)
ap.add_argument("--source", required=True)
args = ap.parse_args()
probe = os.path.join(args.build, "tests", "sound_probe")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def generate(seed, count):
    """Chunk `seed` of the probe: raw sign-and-magnitude bytes."""
    state, raw = seed, bytearray(count)
    for i in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        raw[i] = (state >> 16) & 0xFF
    return raw


def heard(raw):
    """What the device should play for raw bytes: the value times 256."""
    return array("h", [(-(b & 0x7F) if b & 0x80 else b & 0x7F) * 256 for b in raw])


def samples_of(path):
    data = open(path, "rb").read()
    check(len(data) % 2 == 0, "the recording is whole 16-bit samples")
    out = array("h")
    out.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder == "big":
        out.byteswap()
    return out


def find(out, pattern, start=0):
    """Index of the first place where the samples of pattern begin."""
    needle = pattern.tobytes()
    hay = out.tobytes()
    i = hay.find(needle, start * 2)
    while i >= 0 and i % 2:
        i = hay.find(needle, i + 1)
    return i // 2 if i >= 0 else -1


def run_probe(env_extra, *argv):
    env = dict(os.environ)
    env.pop("SDL_AUDIODRIVER", None)
    env.update(env_extra)
    return subprocess.run([probe, *argv], env=env, capture_output=True, text=True, timeout=60)


def fields(stdout):
    values = {}
    for line in stdout.splitlines():
        key, _, rest = line.partition(" ")
        values[key] = rest
    return values


# kind, ms of chunk 1 before chunk 2, ms of silence after chunk 2's buffer,
# MM_WOM_DONE expected: one per reset of a playing buffer (the start-up's
# second submit, chunk 2's restart), one more as chunk 2's buffer plays
# through.
# Samples of the largest device period the layer opens.
PERIOD_MAX = 256

CASES = [
    (0, 500, 300, 3),
    (1, 500, 300, 3),
    (2, 1000, 300, 3),
]

with tempfile.TemporaryDirectory() as tmp:
    for kind, first_ms, second_ms, done in CASES:
        name = "kind %d" % kind
        recording = os.path.join(tmp, "kind%d.raw" % kind)
        p = run_probe(
            {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording},
            "play", str(kind), str(first_ms), str(second_ms))
        if not check(p.returncode == 0, "%s: probe exits 0 (%d): %s" % (name, p.returncode,
                                                                        p.stderr)):
            continue
        check("disk i/o audio driver" in p.stderr, "%s: the disk driver was used" % name)
        info = fields(p.stdout)
        rate = int(info["rate"])
        count2 = int(info["chunk2"])
        between = float(info["between"])
        check(info["posted"] == "open 1 done %d elsewhere 0" % done,
              "%s: notifications to the main window: %s" % (name, info["posted"]))

        out = samples_of(recording)
        chunk1 = heard(generate(1, 32768))
        chunk2 = heard(generate(2, count2))
        s1 = find(out, chunk1[:128])
        s2 = find(out, chunk2[:128])
        if not check(s1 >= 0 and s2 > s1, "%s: both chunks found in order (%d, %d)" %
                     (name, s1, s2)):
            continue
        check(not any(out[:s1]), "%s: silence before the first chunk" % name)
        # The device may take one period between the reset and the write that
        # follows it: at most that much silence may stand between the chunks.
        cut = s2 - s1
        while cut > 0 and out[s1 + cut - 1] == 0 and s2 - s1 - cut < PERIOD_MAX:
            cut -= 1
        gap = s2 - s1 - cut
        check(0 < cut < 32768, "%s: chunk 1 is cut short by the restart (%d)" % (name, cut))
        check(out[s1:s1 + cut] == chunk1[:cut] and gap < PERIOD_MAX,
              "%s: chunk 1 plays bit-exact up to the restart (%d silent samples before chunk 2)" %
              (name, gap))
        check(out[s2:s2 + count2] == chunk2, "%s: chunk 2 plays whole and bit-exact" % name)
        tail = out[s2 + count2:]
        check(not any(tail), "%s: only silence after chunk 2" % name)
        check(len(tail) >= rate // 5, "%s: the recording goes on past chunk 2 (%d)" %
              (name, len(tail)))
        # A wrong rate is off by a factor of 1.38 or more; load only slows
        # the driver down.
        measured = cut / between
        check(measured < 1.25 * rate,
              "%s: plays no faster than %d Hz (measured %.0f Hz)" % (name, rate, measured))
        print("%s: chunk 1 at sample %d, restart after %d samples in %.3f s (%.0f Hz), "
              "chunk 2 then %d samples of silence" % (name, s1, cut, between, measured, len(tail)))

    for kind in (0, 2):
        recording = os.path.join(tmp, "latency%d.raw" % kind)
        p = run_probe({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording},
                      "latency", str(kind), "40")
        check(p.returncode == 0 and "latency at" in p.stdout,
              "latency probe of kind %d ran: %s %s" % (kind, p.stdout, p.stderr))
        print(p.stdout.strip())

# No usable driver: the query fails, with its message and no caption.
p = run_probe({"SDL_AUDIODRIVER": "nosuchdriver"}, "play", "0", "0", "0")
check(p.returncode == 255, "no driver: exit code -1 (%d)" % p.returncode)
check(p.stdout.strip() == 'message "SOUND INIT FAILED:QUERY" caption "" owner none type 0',
      "no driver: the query's message: %r" % p.stdout)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
