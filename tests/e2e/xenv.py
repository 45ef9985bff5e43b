"""A private X display for end-to-end tests of the real programs.

Import-only. Starts its own Xvfb, runs programs in their own session (so a
message box's helper process goes down with the group), finds windows, takes
exact screenshots of a window and dismisses message boxes.
"""
import argparse
import ctypes
import ctypes.util
import os
import re
import signal
import subprocess
import sys
import time

from movie import parse_ppm


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args, _ = parser.parse_known_args()
    return args


class Display:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)

    def close(self):
        self.xvfb.terminate()
        try:
            self.xvfb.wait(5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def run_bg(self, argv, env=None, **kwargs):
        e = dict(self.env)
        if env:
            e.update(env)
        return subprocess.Popen(argv, env=e, start_new_session=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)

    def tool(self, argv, timeout=60):
        # The limit only stops a hang: on two busy cores the X server and the
        # tool have been starved past 10 s (xdotool windowfocus --sync).
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def _query(self, argv):
        """A query's output; "" when it got no answer in time: a busy machine
        can starve the X server or the tool for seconds, and the waits that
        ask go on asking."""
        try:
            return self.tool(argv).stdout
        except subprocess.TimeoutExpired:
            return ""

    def windows(self):
        """(id, name, width, height, x, y) of every top-level window."""
        out = self._query(["xwininfo", "-root", "-children"])
        result = []
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)',
                         line)
            if m:
                result.append((m.group(1), m.group(2) or "", int(m.group(3)), int(m.group(4)),
                               int(m.group(5)), int(m.group(6))))
        return result

    def is_viewable(self, wid):
        return "IsViewable" in self._query(["xwininfo", "-id", wid])

    def wait_window(self, name, timeout=10.0, viewable=True, proc=None):
        """The window of that name once it is there (and viewable), or None
        after `timeout` seconds. Given `proc`, the program that is to show
        it: None once it has ended without it, and while it runs `timeout`
        only stops a hang (two minutes at the least), as a loaded machine
        can take long to show a window."""
        if proc is not None:
            timeout = max(timeout, 120.0)
        deadline = time.monotonic() + timeout
        while True:
            ended = proc is not None and program_ended(proc)
            for w in self.windows():
                if w[1] == name and (not viewable or self.is_viewable(w[0])):
                    return w
            if ended or time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def geometry(self, wid):
        out = self.tool(["xwininfo", "-id", wid]).stdout
        width = int(re.search(r"Width: (\d+)", out).group(1))
        height = int(re.search(r"Height: (\d+)", out).group(1))
        return width, height

    def press_return(self, wid):
        self.tool(["xdotool", "key", "--window", wid, "Return"])

    def close_window(self, wid):
        """Asks the window to close, as a window manager does (WM_DELETE_WINDOW)."""
        send_delete_window(self.name, int(wid, 16))

    def screenshot(self, wid, png_path=None):
        """The window's pixels as (width, height, RGB bytes)."""
        xwd = subprocess.run(["xwd", "-silent", "-id", wid], env=self.env, capture_output=True,
                             timeout=10).stdout
        ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True,
                             timeout=10).stdout
        if png_path:
            subprocess.run(["convert", "xwd:-", png_path], input=xwd, timeout=10)
        return parse_ppm(ppm)


def program_ended(proc):
    """Whether the program has ended, leaving it to be reaped by its owner."""
    if proc.returncode is not None:
        return True
    try:
        return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display_name)
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def set_focus(display_name, window):
    """Gives the keyboard focus to `window` (0: to the root, as no window has it)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display_name)
    pointer_root = 1
    x11.XSetInputFocus(dpy, window or pointer_root, pointer_root, 0)
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def finish(proc, timeout):
    """Exit code and stderr of a background program; None as the code on a timeout."""
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        _, err = proc.communicate()
        return None, err.decode(errors="replace")
    kill_group(proc)  # leftovers of the group, such as a message box helper
    return proc.returncode, err.decode(errors="replace")


class Checks:
    """Collects results and prints the plain closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
            print("ok  ", what)
        else:
            self.failed += 1
            print("FAIL", what)
        sys.stdout.flush()
        return ok

    def done(self):
        print(f"{self.passed} passed, {self.failed} failed")
        sys.exit(1 if self.failed else 0)


class _SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Selection(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _AnyEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage),
                ("xselectionrequest", _SelectionRequest), ("xselection", _Selection),
                ("pad", ctypes.c_long * 24)]


def drop_files(display_name, target, paths, timeout=10.0):
    """Drops files onto a window as a file manager does, by the XDND
    protocol (version 5): enter with text/uri-list, a position, the drop,
    then the list handed over when the target asks for the selection. True
    once the target said it finished."""
    from urllib.parse import quote
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + \
        [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_ulong]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_char_p, ctypes.c_int]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display_name)
    atom = lambda name: x11.XInternAtom(dpy, name.encode(), 0)  # noqa: E731
    source = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
    selection, uri_list = atom("XdndSelection"), atom("text/uri-list")
    x11.XSetSelectionOwner(dpy, selection, source, 0)
    data = "".join("file://" + quote(os.path.abspath(p)) + "\r\n" for p in paths).encode()

    def send(name, *words):
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = target
        event.xclient.message_type = atom(name)
        event.xclient.format = 32
        for i, w in enumerate(words):
            event.xclient.data[i] = w
        x11.XSendEvent(dpy, target, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)

    send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
    send("XdndPosition", source, 0, (10 << 16) | 10, 0, atom("XdndActionCopy"))
    send("XdndDrop", source, 0, 0)
    finished = False
    deadline = time.monotonic() + timeout
    event = _AnyEvent()
    try:
        while not finished and time.monotonic() < deadline:
            if not x11.XPending(dpy):
                time.sleep(0.01)
                continue
            x11.XNextEvent(dpy, ctypes.byref(event))
            if event.type == 30:  # SelectionRequest: hand over the list
                req = event.xselectionrequest
                reply = _AnyEvent()
                reply.xselection.type = 31  # SelectionNotify
                reply.xselection.requestor = req.requestor
                reply.xselection.selection = req.selection
                reply.xselection.target = req.target
                reply.xselection.time = req.time
                reply.xselection.property = 0
                if req.target == uri_list:
                    x11.XChangeProperty(dpy, req.requestor, req.property, uri_list, 8, 0, data,
                                        len(data))
                    reply.xselection.property = req.property
                x11.XSendEvent(dpy, req.requestor, 0, 0, ctypes.byref(reply))
                x11.XFlush(dpy)
            elif event.type == 33 and event.xclient.message_type == atom("XdndFinished"):
                finished = True
    finally:
        x11.XDestroyWindow(dpy, source)
        x11.XCloseDisplay(dpy)
    return finished


class Resources:
    """The X server's resources set as xrdb sets them, for as long as this
    holds its connection (the server forgets them when its last client goes)."""

    def __init__(self, display_name, text):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display_name.encode())
        self.root = x11.XDefaultRootWindow(self.dpy)
        self.atom = x11.XInternAtom(self.dpy, b"RESOURCE_MANAGER", 0)
        data = text.encode()
        x11.XChangeProperty(self.dpy, self.root, self.atom, 31, 8, 0, data, len(data))  # STRING
        x11.XSync(self.dpy, 0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x11.XDeleteProperty(self.dpy, self.root, self.atom)
        self.x11.XSync(self.dpy, 0)
        self.x11.XCloseDisplay(self.dpy)
