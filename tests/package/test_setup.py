"""scripts/setup sized to the job: what each purpose would install on a fresh
machine, with everything its packages pull in (their Depends and
Pre-Depends, as apt-get --no-install-recommends resolves them), holds
nothing of another purpose's heavy tools.

    python3 tests/package/test_setup.py [--source DIR]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# (purpose, names it must never pull in, packages it must hold, a package
# that only the resolved dependencies bring)
CASES = [
    ("play", r"^(wine|libwine|fonts-wine|.*mingw|nsis|lintian|pulseaudio$|clang|stress-ng|"
             r"googletest|libgtest|libgmock|libbenchmark|emscripten|chromium)",
     ["libsdl2-dev", "libavcodec-dev", "xvfb", "librsvg2-bin"], "libsdl2-2.0-0"),
    ("package", r"^(wine|libwine|fonts-wine|pulseaudio$|clang|stress-ng|xvfb|"
                r"googletest|libgtest|libgmock|libbenchmark|emscripten|chromium)",
     ["nsis", "dpkg-dev", "g++-mingw-w64-x86-64", "librsvg2-bin"], "libsdl2-2.0-0"),
    ("web", r"^(wine|libwine|.*mingw|nsis|xvfb|libsdl2|chromium|googletest|libgtest)",
     ["emscripten", "node-acorn", "cmake"], "nodejs"),
    ("test", None, ["wine64", "lintian", "desktop-file-utils", "nsis", "stress-ng",
                    "libgtest-dev", "libbenchmark-dev", "emscripten", "chromium-driver",
                    "python3-selenium"], None),
]


def listed(purpose):
    run = subprocess.run([os.path.join(SOURCE, "scripts", "setup"), purpose, "--list"],
                         capture_output=True, text=True, timeout=60, check=True)
    return run.stdout.split()


def closure(packages):
    """Every package that installing these would install (virtual names left out)."""
    run = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends",
                          "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                          "--no-enhances", *packages],
                         capture_output=True, text=True, timeout=120, check=True)
    return {line.split(":")[0] for line in run.stdout.splitlines()
            if line and not line.startswith((" ", "<"))}


class Setup(unittest.TestCase):
    def test_purposes(self):
        for purpose, forbidden, needed, resolved in CASES:
            with self.subTest(purpose):
                packages = listed(purpose)
                for name in needed:
                    self.assertIn(name, packages)
                if forbidden:
                    pulled = closure(packages)
                    self.assertIn(resolved, pulled, "the closure is resolved")
                    bad = sorted(p for p in pulled if re.match(forbidden, p))
                    self.assertEqual(bad, [], "%s would install these" % purpose)

    def test_test_holds_every_other_purpose(self):
        everything = set(listed("test"))
        for purpose in ("play", "package", "web"):
            self.assertEqual(sorted(set(listed(purpose)) - everything), [], purpose)

    def test_unknown_purpose_is_a_usage_error(self):
        run = subprocess.run([os.path.join(SOURCE, "scripts", "setup"), "everything"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn("usage:", run.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=SOURCE)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
