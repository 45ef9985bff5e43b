"""Runs the Wine tests (tests/wine/test_*.py) against veldrin.exe.

One session for the whole run: an Xvfb of its own, a fresh Wine prefix in
the build folder and a PulseAudio daemon, all ended on every path. The
tests run one after another, since they share one screen and one sound
server.

    python3 tests/wine/run.py --build build-win [--tool-build build] [test_window ...]

The sample movies are written by veldrin-tool of the Linux build.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import winesession  # noqa: E402

# A hanging test is ended well before the stage's budget. A script whose
# work is longer says so in a line "TEST_TIMEOUT = SECONDS" of its own.
TEST_TIMEOUT = 240


def timeout_of(script):
    with open(script) as f:
        found = re.search(r"^TEST_TIMEOUT = (\d+)$", f.read(), re.M)
    return int(found.group(1)) if found else TEST_TIMEOUT


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--source", default=os.path.join(HERE, "..", ".."))
    parser.add_argument("--tool-build", help="the Linux build with veldrin-tool, which writes "
                        "the sample movies (default: SOURCE/build)")
    parser.add_argument("tests", nargs="*", help="test script names (default: all)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    source = os.path.abspath(args.source)
    tool_build = os.path.abspath(args.tool_build or os.path.join(source, "build"))
    if not os.access(os.path.join(tool_build, "veldrin-tool"), os.X_OK):
        sys.exit("run.py: veldrin-tool is not built in %s" % tool_build)
    for needed in ("veldrin.exe", os.path.join("tests", "wine", "wineprobe.exe")):
        if not os.path.isfile(os.path.join(build, needed)):
            sys.exit("run.py: %s is not built in %s" % (needed, build))

    scripts = sorted(glob.glob(os.path.join(HERE, "test_*.py")))
    if args.tests:
        wanted = {os.path.splitext(os.path.basename(t))[0] for t in args.tests}
        scripts = [s for s in scripts if os.path.splitext(os.path.basename(s))[0] in wanted]
        if len(scripts) != len(wanted):
            sys.exit("run.py: unknown test among %s" % ", ".join(sorted(wanted)))

    winesession.catch_signals()
    session = winesession.Session(build, os.path.join(build, "wine-run"))
    failed = []
    started = time.monotonic()
    try:
        session.start()
        print("wine session: display %s, prefix and sound server ready in %.1f s" %
              (session.display, session.setup_seconds), flush=True)
        env = dict(os.environ)
        env[winesession.SESSION_ENV] = os.path.join(session.root, "session.json")
        for script in scripts:
            name = os.path.splitext(os.path.basename(script))[0]
            test_started = time.monotonic()
            proc = subprocess.Popen([sys.executable, script, "--build", build, "--source", source,
                                     "--tool-build", tool_build], env=env, start_new_session=True)
            try:
                code = proc.wait(timeout=timeout_of(script))
            except subprocess.TimeoutExpired:
                winesession.kill_group(proc)
                code = "timeout"
            status = "ok" if code == 0 else "FAILED (%s)" % code
            print("wine test %s: %s in %.1f s" % (name, status, time.monotonic() - test_started),
                  flush=True)
            if code != 0:
                failed.append(name)
    finally:
        session.close()
    print("wine tests: %d run, %d failed, %.1f s in all" %
          (len(scripts), len(failed), time.monotonic() - started))
    if failed:
        print("wine tests failed: " + " ".join(failed), file=sys.stderr)
        print("logs kept in " + session.root, file=sys.stderr)
        sys.exit(1)
    # The prefix takes about 700 MB; keep it only when something failed.
    shutil.rmtree(session.root, ignore_errors=True)


if __name__ == "__main__":
    main()
