"""How a run of a real program ended: its exit code or signal, the moment it
ended, and any sanitizer report it left. Import-only, standard library only.
"""
import os
import re
import select
import signal
import time

from xenv import kill_group


class Run:
    """A background program (xenv's Display.run_bg) watched through a pidfd,
    so that the moment it ends is known to the millisecond."""

    def __init__(self, proc, started=None):
        """`started`: a monotonic reading taken before the program was
        started; without it the start is read now, after the fact."""
        self.proc = proc
        self.started = time.monotonic() if started is None else started
        self.pidfd = os.pidfd_open(proc.pid)
        self.ended = None

    def wait(self, timeout):
        """Waits up to `timeout` seconds; True once the program has ended."""
        if self.ended is None:
            poller = select.poll()
            poller.register(self.pidfd, select.POLLIN)
            if not poller.poll(max(0, timeout) * 1000):
                return False
            self.ended = time.monotonic()
        return True

    def running(self):
        return not self.wait(0)

    def finish(self, timeout):
        """(exit code, stderr): the code negative for a signal, None if the
        program was still running after `timeout` seconds (it is killed)."""
        ended = self.wait(timeout)
        if not ended:
            kill_group(self.proc)
        _, err = self.proc.communicate()
        kill_group(self.proc)  # leftovers of the group, such as a message box helper
        os.close(self.pidfd)
        return (self.proc.returncode if ended else None), err.decode(errors="replace")

    def seconds(self):
        """From the start to the end of the program."""
        return self.ended - self.started


def describe(code):
    if code is None:
        return "no end (killed)"
    if code < 0:
        return "signal " + signal.Signals(-code).name
    return f"exit {code}"


_REPORT = re.compile(r"runtime error:|ERROR: [A-Za-z]*Sanitizer|WARNING: [A-Za-z]*Sanitizer")


def sanitizer_reports(pid, stderr):
    """Sanitizer reports of the process: lines of its stderr, and the report
    file that a log_path in ASAN_OPTIONS gives it."""
    found = [line for line in stderr.splitlines() if _REPORT.search(line)]
    m = re.search(r"(?:^|:)log_path=([^:]+)", os.environ.get("ASAN_OPTIONS", ""))
    if m and os.path.exists(f"{m.group(1)}.{pid}"):
        found.append(f"report file {m.group(1)}.{pid}")
    return found
