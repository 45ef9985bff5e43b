"""Sample movies for end-to-end tests: writing them, and reading them back
from what the player shows and plays.

Import-only, standard library only. An image is any (width, height, RGB
bytes) triple, such as xenv's Display.screenshot returns, or an Image.

The picture (veldrin-tool sample --help, tools/writer/sample_movie.h): the top
two tile rows of every frame hold 2 x 15 cells of 8 x 8 pixels, dark for 0
and bright for 1. Row 0: marker 1 0 1, then bits 0-11 of the frame number.
Row 1: marker 0 1 0, bits 12-19, then a 4-bit check, (sum of the number's
five nibbles) mod 16 xor 0xA. The frame number also shows in digits below.

The sound: each chunk starts with the samples 127 -127 127 -127 d0 d1 d2 d3 c,
the chunk's index k = d0 + 64 d1 + 64^2 d2 + 64^3 d3 and c = 63 - (d0 + d1 +
d2 + d3) mod 64; the tone after it stays within +-48. The player writes each
sample value v as v * 256 in 16-bit PCM.
"""
import array
import collections
import os
import subprocess
import sys
import tempfile

Image = collections.namedtuple("Image", "width height data")

# The file name each kind of sample is written and played under.
FILE_NAMES = {"opening": "opn.stm", "ending": "goodend.stm", "lms": "live1.lms"}
# The picture area the player draws into, by kind.
PICTURE_SIZES = {"opening": (256, 112), "ending": (256, 112), "lms": (128, 128)}

_CELL = 8
_CELLS = 15
_MARKERS = ((1, 0, 1), (0, 1, 0))
_ROW0_BITS = 12
_FRAME_BITS = 20
_DARK_BELOW = 80
_BRIGHT_ABOVE = 176
_SYNC = (127, -127, 127, -127)
_HEADER = 9
_DIGIT_BASE = 64


def tool_path(build_dir):
    return os.path.join(build_dir, "veldrin-tool")


def _run_tool(build_dir, args):
    run = subprocess.run([tool_path(build_dir)] + [str(a) for a in args], capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        raise RuntimeError(f"veldrin-tool {' '.join(map(str, args))}: {run.stderr.strip()}")
    return run.stdout


def make_sample(build_dir, kind, frames=None, folder=None):
    """Writes a sample movie of the kind and returns its path. It is named as
    the player expects (opn.stm, goodend.stm, live1.lms), in `folder` or in a
    new temporary folder that the caller may remove. A movie of that name
    already there is replaced."""
    folder = folder or tempfile.mkdtemp(prefix="veldrin-sample-")
    path = os.path.join(folder, FILE_NAMES[kind])
    args = ["sample", kind, path, "-y"]
    if frames is not None:
        args += ["--frames", frames]
    _run_tool(build_dir, args)
    return path


def walk(build_dir, kind, frames):
    """The player's walk through a stream of that many frames: a list of dicts
    with step, frame, offset, length, samples and chunk."""
    lines = _run_tool(build_dir, ["walk", kind, "--frames", frames]).splitlines()
    names = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        values = line.split("\t")
        row = {name: (value if name == "step" else int(value)) for name, value in zip(names, values)}
        rows.append(row)
    return rows


def expected_chunks(build_dir, kind, frames):
    """Indices of the chunks a recording of the whole sample holds, in order.
    The switch chunk of an ending stream sounds as the chunk before it again;
    the first chunk of an LMS stream is silence and holds no index."""
    heard = []
    for row in walk(build_dir, kind, frames):
        if row["step"] == "switch-chunk":
            heard.append(heard[-1])
        elif row["step"] in ("first-read", "chunk") and row["length"] > 0:
            heard.append(row["chunk"])
    return heard


# ---- pictures


def parse_ppm(data):
    """An Image from the bytes of a binary PPM (P6, maxval 255)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a binary 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    pos += 1
    return Image(width, height, bytes(data[pos:pos + width * height * 3]))


def read_image(path):
    """An Image from a PPM, or from any file ImageMagick reads (PNG, xwd: a
    path ending in .xwd is read as xwd)."""
    if path.endswith(".ppm"):
        with open(path, "rb") as f:
            return parse_ppm(f.read())
    source = "xwd:" + path if path.endswith(".xwd") else path
    run = subprocess.run(["convert", source, "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"convert {path}: {run.stderr.decode(errors='replace').strip()}")
    return parse_ppm(run.stdout)


def write_ppm(image, path):
    width, height, data = image
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(data)


def expected_picture(build_dir, kind, frame):
    """What the player's picture area shows once it has drawn `frame` of a
    sample of the kind (veldrin-tool picture)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.ppm")
        _run_tool(build_dir, ["picture", kind, frame, path])
        with open(path, "rb") as f:
            return parse_ppm(f.read())


def _bit_at(image, x, y):
    width, height, data = image
    if x < 0 or y < 0 or x >= width or y >= height:
        return None
    i = 3 * (y * width + x)
    luminance = (data[i] + data[i + 1] + data[i + 2]) // 3
    if luminance < _DARK_BELOW:
        return 0
    if luminance > _BRIGHT_ABOVE:
        return 1
    return None


def _check_of(frame):
    total = sum((frame >> (4 * i)) & 0xF for i in range(_FRAME_BITS // 4))
    return (total & 0xF) ^ 0xA


def _decode_at(image, x, y):
    """The frame number of a code whose cell centres are sampled at
    (x + 8c + 4, y + 8r + 4), or None."""
    frame = 0
    check = 0
    for row in range(2):
        for cell in range(_CELLS):
            bit = _bit_at(image, x + cell * _CELL + _CELL // 2, y + row * _CELL + _CELL // 2)
            if bit is None:
                return None
            if cell < 3:
                if bit != _MARKERS[row][cell]:
                    return None
                continue
            index = cell - 3
            if row == 0:
                frame |= bit << index
            elif index < _FRAME_BITS - _ROW0_BITS:
                frame |= bit << (_ROW0_BITS + index)
            else:
                check |= bit << (index - (_FRAME_BITS - _ROW0_BITS))
    return frame if check == _check_of(frame) else None


def decode_frame(image, origin=(0, 0)):
    """The frame number that the picture with its top-left corner at `origin`
    shows in its code, or None."""
    return _decode_at(image, origin[0], origin[1])


def find_picture(image):
    """(x, y) of the top-left corner of the first sample picture found in a
    larger image (a screenshot of the whole screen), or None."""
    width, height, _ = image
    for y in range(height - 2 * _CELL + 1):
        for x in range(width - _CELLS * _CELL + 1):
            if _bit_at(image, x + _CELL // 2, y + _CELL // 2) != 1:
                continue
            if _decode_at(image, x, y) is None:
                continue
            # Sampling works from 4 pixels before each cell to 3 into it; the
            # last place that still decodes lies 3 pixels into the picture.
            last_x = x
            while _decode_at(image, last_x + 1, y) is not None and last_x - x < _CELL:
                last_x += 1
            last_y = y
            while _decode_at(image, last_x, last_y + 1) is not None and last_y - y < _CELL:
                last_y += 1
            return last_x - (_CELL // 2 - 1), last_y - (_CELL // 2 - 1)
    return None


def crop(image, x, y, width, height):
    full_width, full_height, data = image
    if x < 0 or y < 0 or x + width > full_width or y + height > full_height:
        raise ValueError(f"{width}x{height}+{x}+{y} lies outside the {full_width}x{full_height} image")
    rows = [data[3 * ((y + r) * full_width + x):3 * ((y + r) * full_width + x + width)]
            for r in range(height)]
    return Image(width, height, b"".join(rows))


FrameCheck = collections.namedtuple("FrameCheck", "frame origin exact mismatches")


def check_frame(image, build_dir, kind, origin=(0, 0)):
    """Reads the frame number at `origin` (None: searches the image for the
    picture) and compares the picture area there with what the player should
    show for that frame. FrameCheck.frame is None when no code was found;
    exact tells whether every pixel matched, mismatches how many did not."""
    if origin is None:
        origin = find_picture(image)
        if origin is None:
            return FrameCheck(None, None, False, None)
    frame = decode_frame(image, origin)
    if frame is None:
        return FrameCheck(None, origin, False, None)
    expected = expected_picture(build_dir, kind, frame)
    try:
        shown = crop(image, origin[0], origin[1], expected.width, expected.height)
    except ValueError:
        return FrameCheck(frame, origin, False, None)
    mismatches = sum(1 for i in range(0, len(shown.data), 3)
                     if shown.data[i:i + 3] != expected.data[i:i + 3])
    return FrameCheck(frame, origin, mismatches == 0, mismatches)


# ---- sound


def read_s16le(path):
    """The samples of a raw 16-bit little-endian mono recording."""
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def find_chunk_starts(recording):
    """(sample position, chunk index) of every chunk header in a recording: a
    path to a raw s16le file, or its samples."""
    samples = read_s16le(recording) if isinstance(recording, str) else recording
    values = [round(s / 256) for s in samples]
    found = []
    i = 0
    end = len(values) - _HEADER + 1
    while i < end:
        if values[i] != _SYNC[0] or tuple(values[i:i + 4]) != _SYNC:
            i += 1
            continue
        digits = values[i + 4:i + 8]
        if all(0 <= d < _DIGIT_BASE for d in digits) and \
                values[i + 8] == _DIGIT_BASE - 1 - sum(digits) % _DIGIT_BASE:
            index = 0
            for d in reversed(digits):
                index = index * _DIGIT_BASE + d
            found.append((i, index))
            i += _HEADER
        else:
            i += 1
    return found


def find_chunks(recording):
    """The indices of the chunks heard in a recording, in order."""
    return [index for _, index in find_chunk_starts(recording)]


# ---- what the player drew


def read_trace(path):
    """(millisecond, what) of each line of the file the player writes when
    VELDRIN_TRACE names it: what is "blit" for a frame copied to the window,
    "text" for text drawn on it, "wave ..." for a sound buffer written, "read"
    for a clock reading after other work and "wait" for the reading a run of
    back-to-back readings ended on."""
    events = []
    if not os.path.exists(path):
        return events
    with open(path) as f:
        for line in f:
            ms, _, what = line.strip().partition(" ")
            events.append((int(ms), what))
    return events


def blits(path):
    """The milliseconds at which the player copied a frame to its window."""
    return [ms for ms, what in read_trace(path) if what == "blit"]


def chunks_written(path, started_only=False):
    """The indices of the chunks the player wrote to its sound device, in
    order, from its VELDRIN_TRACE record. With `started_only`, less those
    whose buffer was taken back before its first sample reached the device
    (its "unstarted" note: on a loaded machine the device's thread can be
    held up past the next write): what a recording holds when the device
    has played every write, however far a loaded machine let it get."""
    written = []
    if not os.path.exists(path):
        return written
    last = None  # the chunk of the last buffer written, while it may be noted
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 2 and fields[1] == "unstarted":
                if started_only and last is not None:
                    written.pop()
                last = None
                continue
            if len(fields) < 2 or fields[1] != "wave":
                continue
            starts = find_chunk_starts(array.array("h", [int(v) for v in fields[2:]]))
            last = starts[0][1] if starts else None
            if starts:
                written.append(last)
    return written
