"""The Debian package, checked by Debian's and freedesktop's own tools:
lintian on the .deb, desktop-file-validate and appstreamcli on what it
installs; its version is the project's, its library dependencies come from
dpkg-shlibdeps, and it holds each file where the conventions put it.

    python3 tests/package/test_deb.py --deb veldrin_X_amd64.deb --source DIR
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

DEB = None
SOURCE = None

FILES = [
    "usr/bin/veldrin",
    "usr/bin/veldrin-tool",
    "usr/share/man/man1/veldrin.1.gz",
    "usr/share/man/man1/veldrin-tool.1.gz",
    "usr/share/applications/veldrin.desktop",
    "usr/share/mime/packages/veldrin.xml",
    "usr/share/icons/hicolor/scalable/apps/veldrin.svg",
    "usr/share/icons/hicolor/48x48/apps/veldrin.png",
    "usr/share/icons/hicolor/256x256/apps/veldrin.png",
    "usr/share/doc/veldrin/copyright",
    "usr/share/doc/veldrin/changelog.gz",
    "usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstveldrin.so",
    "usr/libexec/veldrin/veldrin-gst-helper",
    "usr/libexec/veldrin/veldrin-tool-media",
    "usr/share/thumbnailers/veldrin.thumbnailer",
]


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(\s*veldrin\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=600, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = cls.tmp.name
        subprocess.run(["dpkg-deb", "-x", DEB, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", DEB, name]).stdout.strip()

    def metainfo(self):
        folder = os.path.join(self.root, "usr/share/metainfo")
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        return os.path.join(folder, names[0])

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", DEB])
        print(result.stdout, end="")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_desktop_entry_is_valid(self):
        path = os.path.join(self.root, "usr/share/applications/veldrin.desktop")
        result = run(["desktop-file-validate", path])
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        with open(path) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Exec"], "veldrin --desktop %F")
        self.assertEqual(entry["Categories"], "AudioVideo;Video;Player;")
        self.assertEqual(entry["MimeType"], "video/x-veldrin-stm;video/x-veldrin-lms;")
        self.assertNotEqual(entry.get("NoDisplay", "false"), "true")

    def test_appstream_metadata_is_valid(self):
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", self.metainfo()])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        tree = ET.parse(self.metainfo())
        self.assertEqual(tree.find("launchable").text, "veldrin.desktop")
        self.assertEqual(tree.find("releases/release").get("version"), project_version())
        image = tree.find("screenshots/screenshot/image")
        shot = os.path.join(self.root, "usr/share/veldrin", os.path.basename(image.text))
        self.assertEqual(png_size(shot), (int(image.get("width")), int(image.get("height"))))

    def test_files_where_the_conventions_put_them(self):
        for path in FILES:
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        for size in (48, 256):
            icon = "usr/share/icons/hicolor/%dx%d/apps/veldrin.png" % (size, size)
            self.assertEqual(png_size(os.path.join(self.root, icon)), (size, size))

    def test_version_and_dependencies(self):
        version = project_version()
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(os.path.basename(DEB), "veldrin_%s_amd64.deb" % version)
        installed = run([os.path.join(self.root, "usr/bin/veldrin"), "--version"])
        self.assertEqual(installed.stdout, "veldrin %s\n" % version)
        depends = self.field("Depends")
        # Found by dpkg-shlibdeps from the programs' own links, with versions.
        for library in ("libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libavcodec59", "libc6"):
            self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library))
        self.assertIn("fonts-dejavu-core", depends)

    def test_gstreamer_plugin_plays_from_the_package(self):
        # The package's plugin finds the package's helper wherever the
        # package is unpacked, and playbin plays a movie through them.
        plugins = os.path.join(self.root, "usr/lib/x86_64-linux-gnu/gstreamer-1.0")
        env = dict(os.environ, GST_PLUGIN_PATH=plugins,
                   GST_REGISTRY=os.path.join(self.root, "gst-registry.bin"))
        env.pop("VELDRIN_GST_HELPER", None)
        # playbin and decodebin are GStreamer's base plugins.
        self.assertIn("gstreamer1.0-plugins-base", self.field("Recommends"))
        movie = os.path.join(self.root, "opn.stm")
        made = run([os.path.join(self.root, "usr/bin/veldrin-tool"), "sample", "opening", movie,
                    "--frames", "16", "-y"])
        self.assertEqual(made.returncode, 0, made.stderr)
        inspect = run(["gst-inspect-1.0", "veldrin"], env=env)
        self.assertIn(os.path.join(plugins, "libgstveldrin.so"), inspect.stdout)
        played = run(["gst-launch-1.0", "-q", "playbin", "uri=file://" + movie,
                      "video-sink=fakesink", "audio-sink=fakesink"], env=env)
        self.assertEqual(played.returncode, 0, played.stdout + played.stderr)

    def test_thumbnailer_entry_makes_a_picture(self):
        # The entry's own command line, as a file manager runs it, with the
        # package's veldrin-tool first on the path.
        with open(os.path.join(self.root, "usr/share/thumbnailers/veldrin.thumbnailer")) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["MimeType"], "video/x-veldrin-stm;video/x-veldrin-lms;")
        movie = os.path.join(self.root, "thumb", "live1.lms")
        os.makedirs(os.path.dirname(movie))
        tool = os.path.join(self.root, "usr/bin/veldrin-tool")
        self.assertEqual(run([tool, "sample", "lms", movie]).returncode, 0)
        out = os.path.join(self.root, "thumb", "out.png")
        argv = [{"%s": "128", "%i": movie, "%o": out}.get(word, word)
                for word in entry["Exec"].split()]
        env = dict(os.environ, PATH=os.path.dirname(tool) + os.pathsep + os.environ["PATH"])
        made = run(argv, env=env)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(png_size(out), (128, 128))

    def test_mime_types_name_the_five_movies(self):
        tree = ET.parse(os.path.join(self.root, "usr/share/mime/packages/veldrin.xml"))
        ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        globs = {}
        for mime in tree.findall("m:mime-type", ns):
            self.assertTrue(mime.find("m:comment", ns).text)
            for glob in mime.findall("m:glob", ns):
                self.assertEqual(glob.get("case-sensitive"), "false")
                globs[glob.get("pattern")] = mime.get("type")
        self.assertEqual(globs, {
            "opn.stm": "video/x-veldrin-stm", "goodend.stm": "video/x-veldrin-stm",
            "badend.stm": "video/x-veldrin-stm", "live1.lms": "video/x-veldrin-lms",
            "live2.lms": "video/x-veldrin-lms"})


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    DEB = os.path.abspath(args.deb)
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
