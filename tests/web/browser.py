"""The page in headless Chromium, for the web tests and the web benchmark:
a static server for the built page and a driven browser.

Import-only; standard library and Debian's python3-selenium.
"""
import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def find_program(names, setting):
    """A program named by the environment setting, or the first of names on PATH."""
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit(f"none of {', '.join(names)} on PATH (or set {setting})")


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript",
                             ".webmanifest": "application/manifest+json", ".svg": "image/svg+xml"})
    isolated = False

    def end_headers(self):
        # The headers that make a page cross-origin isolated (and so give it
        # SharedArrayBuffer and Atomics.wait in a worker).
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


class _IsolatedHandler(_QuietHandler):
    isolated = True


class Page:
    """Serves `web_dir` on a free localhost port and opens it in a new headless
    Chromium with an empty profile, cross-origin isolated or not. Use as a
    context manager."""

    def __init__(self, web_dir, width=1100, height=800, isolated=True, flags=(), env=None):
        self.web_dir = web_dir
        self.size = (width, height)
        self.isolated = isolated
        self.flags = list(flags)
        self.env = env  # the browser's environment (None: this process's)

    def __enter__(self):
        handler = functools.partial(_IsolatedHandler if self.isolated else _QuietHandler,
                                    directory=self.web_dir)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/index.html"
        self.profile = tempfile.mkdtemp(prefix="veldrin-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_program(["chromium", "chromium-browser"], "VELDRIN_CHROMIUM")
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={self.profile}",
                     f"--window-size={self.size[0]},{self.size[1]}",
                     # No person gives the gesture; the sound must still run.
                     "--autoplay-policy=no-user-gesture-required"] + self.flags:
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(find_program(["chromedriver"], "VELDRIN_CHROMEDRIVER"), env=self.env)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_script_timeout(600)
        self.driver.get(self.url)
        self.wait_for("return typeof createVeldrin === 'function' && !!window.veldrinPage")
        return self

    def __exit__(self, *exc):
        try:
            self.driver.quit()
        finally:
            self.server.shutdown()
            shutil.rmtree(self.profile, ignore_errors=True)

    def open_page(self, name):
        """Opens another page of the served folder in place of the player's."""
        self.driver.get(self.url.rsplit("/", 1)[0] + "/" + name)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, *args):
        """Waits, with no limit of its own, until the script returns a true
        value, polling on the page; returns that value. The test command's
        timeout is the only clock."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const args = Array.from(arguments).slice(0, -1);"
            "const test = new Function(" + repr(condition) + ");"
            "(function poll() { let v; try { v = test.apply(null, args); } catch (e) { v = null; }"
            " if (v) done(v); else setTimeout(poll, 20); })();", *args)

    def open_file(self, path):
        """Hands the file to the page's file button, as a user's pick."""
        before = self.js("return window.veldrinPage.plays")
        self.driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))
        self.wait_for("return window.veldrinPage.plays > arguments[0] && !!window.veldrinPage.player",
                      before)

    def console(self):
        """Every console line so far (the driver hands each out once)."""
        self.logged = getattr(self, "logged", []) + [
            entry["message"] for entry in self.driver.get_log("browser")]
        return self.logged


TRACE = """
return (window.veldrinPage.player.veldrinTrace || []).map(
  e => e[0] === 's' ? [e[0], e[1], e[2], Array.from(e[3])] : e);
"""


def trace(page):
    """The test build's trace of the movie playing or played last, as plain
    lists (see page_trace)."""
    return page.js(TRACE)
