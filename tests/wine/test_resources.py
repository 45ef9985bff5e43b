"""veldrin.exe's resources: the icon "VELDRIN" holds the sizes that Windows
asks for (16, 32, 48 and 256 px), the player's window class shows that icon
rather than the system's generic one, and the version that Windows reads
from the file is the build's CMake version, with the product's name and
licence."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import movie  # noqa: E402
import winesession  # noqa: E402

ICON_SIZES = [16, 32, 48, 256]


def cmake_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise winesession.Failure("no project version in %s/CMakeCache.txt" % build_dir)


def wrestool(exe, *args):
    run = subprocess.run([winesession.find_tool("wrestool"), "-x", "--raw", *args, exe],
                         capture_output=True, timeout=60)
    if run.returncode != 0 or not run.stdout:
        raise winesession.Failure("wrestool %s %s: %s" % (" ".join(args), exe,
                                                           run.stderr.decode(errors="replace")))
    return run.stdout


def icon_group(exe):
    """(width, height, bits, image id) of each image of the icon group
    "VELDRIN", as a PE reader (wrestool) finds it in the file."""
    data = wrestool(exe, "--type=14", "--name=VELDRIN")
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if (reserved, kind) != (0, 1) or len(data) < 6 + 14 * count:
        raise winesession.Failure("not an icon group: %r" % data[:6])
    images = []
    for i in range(count):
        width, height, _, _, _, bits, _, image = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        # 0 stands for 256.
        images.append((width or 256, height or 256, bits, image))
    return sorted(images)


def icon_argb(exe, image):
    """A 32-bit bitmap image of the icon as rows of ARGB, top row first."""
    data = wrestool(exe, "--type=3", "--name=%d" % image)
    size, width, height, _, bits = struct.unpack_from("<IiiHH", data)
    if bits != 32:
        raise winesession.Failure("icon image %d is %d-bit" % (image, bits))
    height //= 2  # the colour bitmap over its mask
    pixels = struct.unpack_from("<%dI" % (width * height), data, size)
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    return [p for row in reversed(rows) for p in row]


def x_icons(session, window_id):
    """{(width, height): ARGB pixels} of the X window's _NET_WM_ICON, which
    the desktop's taskbar and window list show."""
    out = subprocess.run([winesession.find_tool("xprop"), "-id", window_id, "-notype", "32c",
                          "_NET_WM_ICON"], env=session.env(), capture_output=True, text=True,
                         timeout=30).stdout
    _, _, values = out.partition("=")
    numbers = [int(v) for v in values.replace(",", " ").split()]
    icons = {}
    while len(numbers) >= 2:
        width, height = numbers[:2]
        icons[(width, height)] = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
    return icons


class Resources(unittest.TestCase):
    def test_icon_sizes(self):
        images = icon_group(winesession.SESSION.exe)
        self.assertEqual([i[:3] for i in images], [(s, s, 32) for s in ICON_SIZES])

    def test_window_icon_is_the_resource(self):
        # The icon that the window class loads by name is what Wine hands to
        # the desktop: each size it hands over is that image of the resource.
        session = winesession.SESSION
        images = {(w, h): image for w, h, _, image in icon_group(session.exe)}
        with tempfile.TemporaryDirectory(dir=session.root) as cwd:
            movie.make_sample(winesession.TOOL_BUILD, "opening", 480, folder=cwd)
            player = session.start_player("opn.stm", cwd=cwd)
            try:
                info = session.wait_for_window(player, "VELDRIN")
                shown = x_icons(session, session.x_window_at(info["window"]))
            finally:
                player.kill()
        self.assertIn((32, 32), shown, "the window's icon sizes: %r" % sorted(shown))
        for size, pixels in sorted(shown.items()):
            with self.subTest(size=size):
                self.assertIn(size, images)
                self.assertEqual(pixels, icon_argb(session.exe, images[size]))

    def test_version_resource(self):
        session = winesession.SESSION
        version = cmake_version(session.build_dir)
        records = session.probe("version", winesession.windows_path(session.exe))
        numbers = dict(r for r in records if r[0] in ("fixed", "product"))
        strings = dict(r[1].split(" ", 1) for r in records if r[0] == "string")
        four = ".".join((version.split(".") + ["0"] * 4)[:4])
        self.assertEqual(numbers, {"fixed": four, "product": four}, records)
        self.assertEqual(strings.get("ProductVersion"), version, strings)
        self.assertEqual(strings.get("FileVersion"), version, strings)
        self.assertEqual(strings.get("ProductName"), "veldrin", strings)
        self.assertEqual(strings.get("OriginalFilename"), "veldrin.exe", strings)
        self.assertIn("GPL-2.0-or-later", strings.get("LegalCopyright", ""), strings)


if __name__ == "__main__":
    winesession.main()
