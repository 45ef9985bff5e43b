#!/usr/bin/env python3
"""Writes the seeds of the fuzz target (tests/fuzz/fuzz_stream.cpp) into
tests/fuzz/corpus: short files and pieces of sample movies from our writer,
and repeated patterns at the sizes where the walk changes course. Each
repeated seed carries a salt that makes the target run it to its full bound.

usage: make_corpus.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

KINDS = (("opening", "opn.stm"), ("ending", "goodend.stm"), ("lms", "live1.lms"))
SIZE_UNIT = 256
HEAD = 4096
PATTERN = 2048
# As in fuzz_stream.cpp: an input that asks for B frames gets them if its
# hash is a multiple of RATION x B.
RATION = 4


def fnv(data, h=2166136261):
    """FNV-1a from the last byte to the first, going on from h."""
    for b in reversed(data):
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def finish(h):
    """fuzz_stream.cpp's HashOf after the bytes."""
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


def whole(kind, data):
    return bytes([kind]) + data


def repeated(kind, size, frames, pattern):
    units = -(-size // SIZE_UNIT)
    power = max(0, (frames - 1).bit_length())
    assert units < 1 << 24 and power < 14
    head = bytes([kind + 3]) + units.to_bytes(3, "little") + bytes([power])
    bound = 1 << power
    # The first salt with which the target runs this seed to its bound.
    tail = fnv(pattern)
    for salt in range(1 << 24):
        middle = head + salt.to_bytes(3, "little")
        if bound == 1 or finish(fnv(middle, tail)) % (RATION * bound) == 0:
            return middle + pattern
    raise RuntimeError("no salt runs the seed fully")


def main():
    build = sys.argv[1]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        samples = {}
        for index, (kind, name) in enumerate(KINDS):
            path = os.path.join(tmp, name)
            subprocess.run([os.path.join(build, "veldrin-tool"), "sample", kind, path, "--frames",
                            "13"], check=True)
            with open(path, "rb") as f:
                samples[index] = f.read()
    first_record = {0: 32768, 1: 32784, 2: 0}
    for index, (kind, _) in enumerate(KINDS):
        data = samples[index]
        record = data[first_record[index]:first_record[index] + PATTERN]
        seeds[f"{kind}-empty"] = whole(index, b"")
        seeds[f"{kind}-one-byte"] = whole(index, b"\x80")
        seeds[f"{kind}-head"] = whole(index, data[:HEAD])
        seeds[f"{kind}-record"] = whole(index, record)
        seeds[f"{kind}-zeros-30-frames"] = repeated(index, 600000, 40, b"")
        seeds[f"{kind}-record-100-frames"] = repeated(index, 2000000, 100, record)
        seeds[f"{kind}-2gib"] = repeated(index, 1 << 31, 32, record[:64])
        seeds[f"{kind}-just-under-2gib"] = repeated(index, (1 << 31) - SIZE_UNIT, 32, record[:64])
    # Where the walk changes course: opening past its limit, ending cut before
    # its small section and in its second full-size section, LMS past 5000.
    seeds["opening-past-frame-1024"] = repeated(0, 153600 * 135, 1100, samples[0][32768:33792])
    seeds["ending-cut-before-small-section"] = repeated(1, 11135088 + 1000, 600,
                                                        samples[1][32784:33808])
    seeds["ending-second-section"] = repeated(1, 153600 * 183, 2200, samples[1][32784:33808])
    seeds["lms-past-frame-5000"] = repeated(2, 122880 * 425, 5100, samples[2][:1024])
    for name, data in sorted(seeds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {out}")


if __name__ == "__main__":
    main()
