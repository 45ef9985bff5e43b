"""The Windows zip (veldrin-VERSION-win64.zip, target veldrin-zip): the
program as built, and the README and licence as README.txt and LICENSE.txt
with CRLF line endings (older Notepads show a file of bare LFs as one
line), their text otherwise the sources'."""

import glob
import os
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import winesession  # noqa: E402

# (name in the zip, its source in the tree)
TEXTS = [("README.txt", "README.md"), ("LICENSE.txt", "LICENSE")]


def zip_path(build_dir):
    found = glob.glob(os.path.join(build_dir, "veldrin-*-win64.zip"))
    if len(found) != 1:
        raise winesession.Failure("one zip in %s (cmake --build %s --target veldrin-zip), "
                                  "found %r" % (build_dir, build_dir, found))
    return found[0]


def crlf_problems(data):
    """Lines that do not end in CRLF: a bare LF, or a CR not before an LF."""
    bare_lf = data.count(b"\n") - data.count(b"\r\n")
    bare_cr = data.count(b"\r") - data.count(b"\r\n")
    return bare_lf, bare_cr


class Zip(unittest.TestCase):
    def setUp(self):
        self.source = os.path.abspath(os.path.join(HERE, "..", ".."))
        self.zip = zipfile.ZipFile(zip_path(winesession.SESSION.build_dir))
        self.addCleanup(self.zip.close)

    def test_contents(self):
        self.assertEqual(sorted(self.zip.namelist()), ["LICENSE.txt", "README.txt", "veldrin.exe"])
        with open(winesession.SESSION.exe, "rb") as f:
            self.assertEqual(self.zip.read("veldrin.exe"), f.read(), "the program as built")

    def test_text_files_have_crlf(self):
        for name, source in TEXTS:
            with self.subTest(name):
                data = self.zip.read(name)
                self.assertGreater(data.count(b"\r\n"), 10, "lines end in CRLF")
                self.assertEqual(crlf_problems(data), (0, 0), "(bare LFs, bare CRs)")
                with open(os.path.join(self.source, source), "rb") as f:
                    self.assertEqual(data.replace(b"\r\n", b"\n"), f.read().replace(b"\r\n", b"\n"))


if __name__ == "__main__":
    winesession.main()
