#!/usr/bin/env python3
"""Writes the seeds of the disc fuzz target (tests/fuzz/fuzz_disc.cpp) into
tests/fuzz/corpus-disc: small images from xorriso in each naming scheme, with
folders, a deep tree, a symbolic link and a folder that holds itself, and
BIN/CUE images of them with sheets of several shapes. Inputs the fuzzer
found (found-*) are kept beside them; this script leaves them as they are.

usage: make_disc_corpus.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import disc_images  # noqa: E402

SECTOR, RAW, SKIPPED = 2048, 2352, 16


def trimmed(data):
    """The image from sector 16 on, without the zero sectors at its end."""
    data = data[SKIPPED * SECTOR:]
    while len(data) >= SECTOR and not any(data[-SECTOR:]):
        data = data[:-SECTOR]
    return data


def tree(root, deep=False, link=False):
    os.makedirs(os.path.join(root, "FMV"))
    for path, size in (("FMV/OPN.STM", 300), ("GOODEND.STM", 100), ("README.TXT", 12)):
        with open(os.path.join(root, path), "wb") as f:
            f.write(bytes(range(256)) * (size // 256) + bytes(size % 256))
    if deep:
        d = os.path.join(root, *"ABCDEFGHIJ")
        os.makedirs(d)
        with open(os.path.join(d, "LIVE1.LMS"), "wb") as f:
            f.write(b"\x01" * 64)
    if link:
        os.symlink("FMV/OPN.STM", os.path.join(root, "LIVE2.LMS"))


def main():
    out = os.path.join(here, "corpus-disc")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if not name.startswith("found-"):
            os.remove(os.path.join(out, name))
    tmp = tempfile.mkdtemp()
    try:
        seeds = {}
        for scheme in disc_images.SCHEMES:
            for variant in ("plain", "deep", "link"):
                if variant == "link" and scheme != "rockridge":
                    continue
                src = os.path.join(tmp, f"{scheme}-{variant}")
                tree(src, deep=variant == "deep", link=variant == "link")
                iso = src + ".iso"
                disc_images.make_scheme_iso(src, iso, scheme)
                with open(iso, "rb") as f:
                    seeds[f"iso-{scheme}-{variant}"] = f.read()
        loop = os.path.join(tmp, "loop")
        tree(loop)
        os.mkdir(os.path.join(loop, "L0"))
        disc_images.make_iso(loop, loop + ".iso")
        disc_images.point_folders_at(loop + ".iso", ["L0"])
        with open(loop + ".iso", "rb") as f:
            seeds["iso-loop"] = f.read()
        for name, data in seeds.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"\x00" + trimmed(data))
        # BIN/CUE: the sheet, then the raw sectors from 16 on.
        iso = os.path.join(tmp, "iso9660-plain.iso")
        sheets = {
            "mode1": 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n',
            "mode2-audio": 'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                           "  TRACK 02 AUDIO\n    INDEX 00 00:00:30\n    INDEX 01 00:00:32\n",
            "rem-flags": 'REM a note\nFILE disc.bin BINARY\n  TRACK 01 MODE1/2352\n'
                         "    FLAGS DCP\n    PREGAP 00:00:00\n    INDEX 01 00:00:00\n",
        }
        for name, text in sheets.items():
            mode = 2 if name.startswith("mode2") else 1
            bin_path, cue = os.path.join(tmp, name + ".bin"), os.path.join(tmp, name + ".cue")
            disc_images.iso_to_bin(iso, bin_path, cue, mode)
            with open(bin_path, "rb") as f:
                raw = f.read()[SKIPPED * RAW:]
            start = 16 if mode == 1 else 24  # where a sector's data begins
            while len(raw) >= RAW and not any(raw[-RAW + start:-RAW + start + SECTOR]):
                raw = raw[:-RAW]
            sheet = text.encode()
            with open(os.path.join(out, "cue-" + name), "wb") as f:
                f.write(b"\x01" + len(sheet).to_bytes(2, "little") + sheet + raw)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
