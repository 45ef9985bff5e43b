"""Disc images for the tests and the benchmark, from our own movies.

Import-only, or run as `disc_images.py bin ISO BIN CUE --mode 1|2 [--audio S]`.
ISO images come from `xorriso -as mkisofs`; BIN/CUE images from this file,
which wraps each 2048-byte sector of an ISO in a raw 2352-byte CD-ROM sector
(sync, header, Mode 1 or Mode 2 Form 1, EDC and the P and Q parity of the
ECC), optionally followed by an audio track so that the data track is not
the disc's only one.
"""
import argparse
import os
import subprocess

SECTOR = 2048
RAW = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
# Where a track starts on the disc: its sector number plus the lead-in's two seconds.
LEAD_IN = 150


def _tables():
    forward, backward, edc = [0] * 256, [0] * 256, [0] * 256
    for i in range(256):
        j = ((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF
        forward[i] = j
        backward[i ^ j] = i
        crc = i
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
        edc[i] = crc
    return forward, backward, edc


ECC_F, ECC_B, EDC = _tables()


def edc(data):
    crc = 0
    table = EDC
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def _parity(sector, major_count, minor_count, major_mult, minor_inc, dest):
    """One of the ECC's two parity sets over the sector from its header on."""
    src = memoryview(sector)[12:]
    size = major_count * minor_count
    forward, backward = ECC_F, ECC_B
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            value = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= value
            b ^= value
            a = forward[a]
        a = backward[forward[a] ^ b]
        sector[dest + major] = a
        sector[dest + major + major_count] = a ^ b


def _ecc(sector):
    _parity(sector, 86, 24, 2, 86, 0x81C)  # P
    _parity(sector, 52, 43, 86, 88, 0x8C8)  # Q


def _bcd(n):
    return (n // 10) << 4 | n % 10


def msf(lba):
    """Minutes, seconds and frames of a disc position, as a cue sheet writes them."""
    return lba // 4500, lba // 75 % 60, lba % 75


def raw_sector(data, lba, mode):
    """A 2352-byte sector around 2048 bytes of data at sector lba of the track."""
    assert len(data) == SECTOR
    sector = bytearray(RAW)
    sector[0:12] = SYNC
    m, s, f = msf(lba + LEAD_IN)
    header = bytes([_bcd(m), _bcd(s), _bcd(f), mode])
    if mode == 1:
        sector[12:16] = header
        sector[16:16 + SECTOR] = data
        sector[0x810:0x814] = edc(sector[0:0x810]).to_bytes(4, "little")
        _ecc(sector)
    else:
        # Form 1: file 0, channel 0, submode "data" (end of record on the last
        # sector is not needed by readers of the file system), coding 0.
        subheader = bytes([0, 0, 0x08, 0])
        sector[16:24] = subheader * 2
        sector[24:24 + SECTOR] = data
        sector[0x818:0x81C] = edc(sector[16:0x818]).to_bytes(4, "little")
        # Mode 2 computes its ECC as if the header were zero.
        _ecc(sector)
        sector[12:16] = header
    return bytes(sector)


def make_iso(folder, iso):
    """An ISO 9660 image of a folder: plain level-1 names, upper case, ;1 versions."""
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "--norock", "-V", "VELDRIN", "-o", iso, folder],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def iso_to_bin(iso, bin_path, cue_path, mode=1, audio_seconds=0):
    """A BIN/CUE of an ISO: the data track, then an audio track if asked for."""
    with open(iso, "rb") as f:
        data = f.read()
    assert len(data) % SECTOR == 0
    sectors = len(data) // SECTOR
    with open(bin_path, "wb") as out:
        for lba in range(sectors):
            out.write(raw_sector(data[lba * SECTOR:(lba + 1) * SECTOR], lba, mode))
        # A quiet tone: audio sectors are plain 16-bit stereo samples.
        frame = b"\x10\x00\x10\x00\xf0\xff\xf0\xff" * (RAW // 8)
        for _ in range(audio_seconds * 75):
            out.write(frame)
    track = "MODE1/2352" if mode == 1 else "MODE2/2352"
    lines = [f'FILE "{os.path.basename(bin_path)}" BINARY', f"  TRACK 01 {track}",
             "    INDEX 01 00:00:00"]
    if audio_seconds:
        lines += ["  TRACK 02 AUDIO", "    INDEX 01 %02d:%02d:%02d" % msf(sectors)]
    with open(cue_path, "w") as f:
        f.write("\n".join(lines) + "\n")


def audio_then_data(iso, bin_path, cue_path, audio_sectors):
    """A BIN/CUE whose data track, Mode 1, follows an audio track."""
    with open(iso, "rb") as f:
        data = f.read()
    with open(bin_path, "wb") as out:
        out.write(b"\x00" * RAW * audio_sectors)
        for lba in range(len(data) // SECTOR):
            out.write(raw_sector(data[lba * SECTOR:(lba + 1) * SECTOR], audio_sectors + lba, 1))
    with open(cue_path, "w") as f:
        f.write(f'FILE "{os.path.basename(bin_path)}" BINARY\n  TRACK 01 AUDIO\n'
                "    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n"
                "    INDEX 01 %02d:%02d:%02d\n" % msf(audio_sectors))


def audio_only(bin_path, cue_path, seconds=2):
    with open(bin_path, "wb") as out:
        out.write(b"\x00" * RAW * 75 * seconds)
    with open(cue_path, "w") as f:
        f.write(f'FILE "{os.path.basename(bin_path)}" BINARY\n  TRACK 01 AUDIO\n'
                "    INDEX 01 00:00:00\n")


# ---- hostile images: names and structures an attacker chooses

SCHEMES = {
    # plain ISO 9660 names kept as given (level 3, no mapping), no extensions
    "iso9660": ["-iso-level", "3", "-untranslated-filenames", "-allow-lowercase",
                "-relaxed-filenames", "--norock"],
    "rockridge": ["-R"],
    "joliet": ["-J", "--norock"],
}


def make_scheme_iso(folder, iso, scheme, extra=()):
    """An image of a folder whose names live in one naming scheme."""
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "VELDRIN"] + SCHEMES[scheme]
                   + list(extra) + ["-o", iso, folder],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rename_in_image(iso, placeholder, name):
    """Writes `name` over every copy of `placeholder` (same length) in the image,
    as the scheme stores it: bytes in ISO 9660 and Rock Ridge, UCS-2 in Joliet.
    No tool writes such names; a directory record takes any bytes."""
    assert len(placeholder) == len(name), (placeholder, name)
    with open(iso, "rb") as f:
        data = f.read()
    count = 0
    for old, new in ((placeholder.encode(), name.encode("latin-1")),
                     (placeholder.encode("utf-16-be"), name.encode("utf-16-be"))):
        count += data.count(old)
        data = data.replace(old, new)
    assert count, f"{placeholder} is not in {iso}"
    with open(iso, "wb") as f:
        f.write(data)


def _u32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


def directory_records(data, extent, size):
    """(offset, record) of each record of the directory at `extent`."""
    at, end = extent * SECTOR, extent * SECTOR + size
    while at < end:
        length = data[at]
        if length == 0:  # records do not cross a sector: on to the next one
            at = (at // SECTOR + 1) * SECTOR
            continue
        yield at, data[at:at + length]
        at += length


def root_extent(data):
    pvd = 16 * SECTOR
    return _u32(data, pvd + 156 + 2), _u32(data, pvd + 156 + 10)


def point_folders_at(iso, names, extent=None):
    """Makes each folder of the root named in `names` (plain ISO 9660 ids)
    a record of another folder: the root itself unless `extent` is given,
    so that the root holds itself once for each."""
    with open(iso, "rb") as f:
        data = bytearray(f.read())
    root, size = root_extent(data)
    target, target_size = (root, size) if extent is None else extent
    done = 0
    for at, record in list(directory_records(data, root, size)):
        ident = record[33:33 + record[32]].decode("latin-1").split(";")[0]
        if record[25] & 2 and ident in names:
            data[at + 2:at + 10] = target.to_bytes(4, "little") + target.to_bytes(4, "big")
            data[at + 10:at + 18] = target_size.to_bytes(4, "little") + target_size.to_bytes(4, "big")
            done += 1
    assert done == len(names), (done, names)
    with open(iso, "wb") as f:
        f.write(data)


def set_file_size(iso, name, size):
    """Makes the record of the root's file `name` claim `size` bytes."""
    with open(iso, "rb") as f:
        data = bytearray(f.read())
    root, root_size = root_extent(data)
    for at, record in list(directory_records(data, root, root_size)):
        if record[33:33 + record[32]].decode("latin-1").split(";")[0] == name:
            data[at + 10:at + 18] = size.to_bytes(4, "little") + size.to_bytes(4, "big")
            break
    else:
        raise AssertionError(f"{name} is not in the root of {iso}")
    with open(iso, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["bin"])
    parser.add_argument("iso")
    parser.add_argument("bin")
    parser.add_argument("cue")
    parser.add_argument("--mode", type=int, choices=[1, 2], default=1)
    parser.add_argument("--audio", type=int, default=0)
    a = parser.parse_args()
    iso_to_bin(a.iso, a.bin, a.cue, a.mode, a.audio)
