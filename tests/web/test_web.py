"""The page in headless Chromium, on the test build of the page (the trace
on): the backend cases on their own page first, then generated movies of
each kind handed to the file button, one after another in the same page.

- Pictures: the canvas, read back with getImageData as chosen copies happen
  and at whatever points the driver reaches while it plays, equals
  veldrin-tool picture for the frame shown, pixel for pixel.
- Sound: each buffer handed to Web Audio equals what veldrin-tool export's
  soundtrack plays from that buffer's start, at the start time of the frame
  it was queued in.
- Pacing on the page's own clock: each wait ends at the first reading at
  which the player's condition holds, its polls each on a later
  millisecond, and no frame starts before its wait ended; each poll slept
  (a bounded count of wakes): in the page's Atomics.waitAsync on an isolated
  page, in a worker's Atomics.wait where the browser lacks waitAsync, and in
  a worker's timers on a plain host.
- Refusals: an unknown name shows the unsupported message in the page's
  dialog and ends with -1 after OK; an empty opn.stm shows one frame and ends.
- A dropped file is known by its name as a picked one is; a movie picked
  while one plays replaces it.
- Pause, zoom, and a screenshot kept in the output folder.
- Saved files: the PNG equals veldrin-tool picture, the WAV equals
  veldrin-tool export's byte for byte (damaged movies too), and the WebM
  made in the browser decodes in ffmpeg with every frame at the export's
  time, pictures as close to the exact ones as the tool's .mp4 and the
  soundtrack in time; on generated samples and on movies encoded from a
  detailed moving picture; offline as well.
"""
import argparse
import array
import base64
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import browser  # noqa: E402
import page_trace  # noqa: E402
from movie import FILE_NAMES, PICTURE_SIZES  # noqa: E402

# Frames of each sample: past its second chunk.
FRAMES = {"opening": 20, "ending": 20, "lms": 28}
UNSUPPORTED = ("File is unsupported at this time\nFiles Supported:\nSONIC CD:\n"
               "opn.stm,goodend.stm,badend.stm\nECCO THE DOLPHIN:\nlive1.lms,live2.lms\n")

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def tool(build, *args):
    subprocess.run([os.path.join(build, "veldrin-tool")] + [str(a) for a in args], check=True,
                   capture_output=True, timeout=300)


def sound_rate(build, path):
    """The movie's sound rate, as veldrin-tool info has it."""
    out = subprocess.run([os.path.join(build, "veldrin-tool"), "info", path, "--json"], check=True,
                         capture_output=True, text=True, timeout=300).stdout
    return json.loads(out)["sample_rate"]


def picture(build, kind, frame, folder):
    """veldrin-tool picture as raw RGB bytes."""
    path = os.path.join(folder, f"{kind}-{frame}.ppm")
    if not os.path.exists(path):
        tool(build, "picture", kind, frame, path)
    data = open(path, "rb").read()
    # P6\nW H\n255\n
    parts = data.split(b"\n", 3)
    return parts[3]


# At these copies the canvas is read as the copy happens, whatever the speed
# of the machine: the first two, the one after the first chunk, the last.
AT_COPIES = {"opening": [0, 1, 8, 19], "ending": [0, 1, 8, 19], "lms": [0, 1, 12, 27]}

CATCH = """
const wanted = arguments[0];
window.caught = [];
window.veldrinPage.onTrace = (event) => {
  if (event[0] !== 'f' || !wanted.includes(event[1])) return;
  const canvas = document.querySelector('#screen canvas');
  const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let rgb = '';
  for (let i = 0; i < image.length; i += 4)
    rgb += String.fromCharCode(image[i], image[i + 1], image[i + 2]);
  window.caught.push([event[1], canvas.width, canvas.height, btoa(rgb)]);
};
"""

SNAPSHOT = """
const player = window.veldrinPage.player;
const canvas = document.querySelector('#screen canvas');
if (!player || !canvas) return null;
const frames = (player.veldrinTrace || []).filter(e => e[0] === 'f').length;
const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let rgb = '';
for (let i = 0; i < image.length; i += 4)
  rgb += String.fromCharCode(image[i], image[i + 1], image[i + 2]);
return [frames, canvas.width, canvas.height, btoa(rgb)];
"""


def snapshot(page):
    got = page.js(SNAPSHOT)
    if got is None:
        return None
    frames, width, height, rgb = got
    return frames - 1, width, height, base64.b64decode(rgb)


def check_pictures(page, build, kind, folder, snapshots):
    width, height = PICTURE_SIZES[kind]
    caught = [(f, w, h, base64.b64decode(rgb)) for f, w, h, rgb in page.js("return window.caught")]
    check([c[0] for c in caught] == AT_COPIES[kind], f"{kind}: the canvas read at copies "
          f"{[c[0] for c in caught]}")
    good = True
    shown = []
    for frame, w, h, rgb in caught + snapshots:
        if frame < 0:
            continue
        shown.append(frame)
        good &= (w, h) == (width, height) and rgb == picture(build, kind, frame, folder)
    check(good, f"{kind}: the canvas equals veldrin-tool picture at frames {sorted(set(shown))}")


def check_sound(trace, kind, build, path, folder):
    out = os.path.join(folder, f"{kind}-export") + "/"
    tool(build, "export", path, "-o", out)
    starts = [int(t) for t in open(os.path.join(out, "timestamps.txt")).read().split("\n")[1:-1]]
    with wave.open(os.path.join(out, "soundtrack.wav")) as w:
        rate = w.getframerate()
        raw = w.readframes(w.getnframes())
    track = [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw), 2)]
    buffers = [e for e in trace if e[0] == "s"]
    check(len(buffers) >= 3 and all(b[2] == rate for b in buffers),
          f"{kind}: {len(buffers)} buffers to Web Audio at the export's {rate} Hz")
    at = [starts[b[1]] * rate // 1000 for b in buffers]
    good = True
    for i, b in enumerate(buffers):
        end = min(at[i] + len(b[3]), at[i + 1] if i + 1 < len(buffers) else len(track), len(track))
        heard = track[at[i]:end]
        good &= heard == b[3][:len(heard)]
    check(good, f"{kind}: each buffer is the export's soundtrack from its frame's start "
                f"(frames {[b[1] for b in buffers]})")


def check_pacing(trace, kind, count):
    base, frames = page_trace.frames(trace)
    seconds = page_trace.FRAME_SECONDS[kind]
    check(len(frames) == count, f"{kind}: {len(frames)} copies to the canvas")
    first_holds = polls_advance = starts_after = True
    for k, frame in enumerate(frames):
        wait = frame["wait"]
        if not wait:
            first_holds = False
            continue
        holds = [page_trace.wait_holds(ms, frame["start"], base, seconds) for ms in wait]
        first_holds &= holds[-1] and not any(holds[:-1])
        polls_advance &= all(b > a for a, b in zip(wait[1:], wait[2:]))
        if k + 1 < len(frames):
            starts_after &= frames[k + 1]["start"] >= wait[-1]
    # The last frame's wait ends the movie, after which the player reads no more.
    check(first_holds, f"{kind}: every wait ends at the first reading at which it holds")
    check(polls_advance, f"{kind}: each poll of a wait reads a later millisecond")
    check(starts_after, f"{kind}: no frame starts before the wait before it ended")
    # A wait sleeps to its next millisecond: a poll wakes once, twice when the
    # sleep ended a hair early, never when the clock had already moved on; a
    # wait that spun would wake hundreds of times a millisecond.
    wakes = [event[3] for event in trace if event[0] == "r" and event[2]]
    check(sum(wakes) > len(wakes) // 2 and max(wakes) <= MAX_WAKES,
          f"{kind}: the polls slept, waking at most {MAX_WAKES} times each "
          f"(at most {max(wakes or [0])}, {sum(wakes)} wakes for {len(wakes)} polls)")
    # Taught by the waits before it, a wait sleeps to just before its end in
    # one go: a handful of wakes for a hold of 60 or 125 milliseconds.
    per_wait = []
    for frame in frames[2:]:
        count, inside = 0, False
        for event in trace:
            if event[0] == "f":
                inside = event[1] == frame["index"]
            elif event[0] == "r" and inside:
                count += event[3]
        per_wait.append(count)
    check(per_wait and max(per_wait) <= MAX_WAKES_PER_WAIT,
          f"{kind}: past the first two, each wait woke at most {MAX_WAKES_PER_WAIT} times "
          f"({min(per_wait or [0])} to {max(per_wait or [0])})")
    # A sleep in one go aims at a millisecond no later than the first at which
    # its wait holds, however late the machine woke it.
    aims, start, past, last = [], None, [], base
    for event in trace[1:]:
        if event[0] == "f":
            start = last
        elif event[0] == "r":
            if start is not None and len(event) > 4 and event[4] >= 0:
                aims.append(event[4])
                due = page_trace.first_holding_ms(start, base, seconds)
                if event[4] > due:
                    past.append((event[4], due))
            last = event[1]
        elif event[0] == "t":
            start = None
    check(aims and not past, f"{kind}: {len(aims)} sleeps in one go, none aimed past the "
          f"first millisecond its wait holds {past[:5]}")


# Wakes of a sleeping wait: per poll, the early ends included, and per wait
# once the waits before it taught it where it ends.
MAX_WAKES = 4
MAX_WAKES_PER_WAIT = 10


# Keeps every status text, and at how many copies "Playing" first showed.
WATCH_STATUS = """
window.statuses = [];
window.playingAtCopies = [];
const status = document.getElementById('status');
new MutationObserver(() => {
  const text = status.textContent;
  window.statuses.push(text);
  const player = window.veldrinPage.player;
  if (text.startsWith('Playing') && player)
    window.playingAtCopies.push((player.veldrinTrace || []).filter(e => e[0] === 'f').length);
}).observe(status, {childList: true, characterData: true, subtree: true});
"""


CANVAS_FN = """() => {
  const c = document.querySelector('#screen canvas');
  const r = c.getBoundingClientRect();
  return [Math.round(r.width), Math.round(r.height), c.width, c.height,
          r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight];
}"""
CANVAS_BOX = "return (" + CANVAS_FN + ")()"

# Listens to what comes out of the page's volume: heard() is the loudest
# sample of the last 1024.
LISTEN = """
const gain = window.veldrinPage.gain;
const analyser = gain.context.createAnalyser();
analyser.fftSize = 1024;
gain.connect(analyser);
const samples = new Float32Array(1024);
window.heard = () => {
  analyser.getFloatTimeDomainData(samples);
  return samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
};
"""


def check_axe(page, axe, what):
    page.js(axe)
    found = page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document).then(r => done(r.violations.map(v => [v.id, v.help,"
        " v.nodes.map(n => n.target.join(' ')).slice(0, 3)])), e => done([['error', String(e), []]]))")
    check(not found, f"accessibility check, {what}: no violations {found}")


def read_png(data):
    """Width, height and RGB bytes of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    ihdr = chunks[b"IHDR"][0]
    width, height = int.from_bytes(ihdr[0:4], "big"), int.from_bytes(ihdr[4:8], "big")
    depth, colour, interlace = ihdr[8], ihdr[9], ihdr[12]
    assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(row)
        previous = row
    rgb = bytearray()
    for row in rows:
        for x in range(width):
            rgb += row[x * step:x * step + 3]
    return width, height, bytes(rgb)


def collected(page, weak):
    """Whether the WeakRef's target goes at a full collection (a WeakRef keeps
    its target to the end of the task that read it: collect in a later one)."""
    for _ in range(5):
        page.driver.execute_async_script("gc(); setTimeout(arguments[0], 50)")
        if page.js(f"return {weak}.deref() === undefined"):
            return True
    return False


SAVED = """
const done = arguments[arguments.length - 1];
window.veldrinPage[arguments[0]]().then(s => { const r = new FileReader();
  r.onload = () => done([s.name, r.result.split(',')[1]]); r.readAsDataURL(s.blob); },
  e => done(['failed', e.message]));
"""


def saved_file(page, what):
    """What the page saves now (soundtrackNow, ...): [name, bytes], or
    ['failed', why]."""
    name, data = page.driver.execute_async_script(SAVED, what)
    return [name, data if name == "failed" else base64.b64decode(data)]


def check_soundtrack(page, build, path, folder, what):
    """The page's saved soundtrack of the movie it played last equals
    veldrin-tool export's .wav of it, byte for byte."""
    out = os.path.join(folder, f"{what}-tool.wav".replace(" ", "-"))
    tool(build, "export", path, "-o", out, "-y")
    name, data = saved_file(page, "soundtrackNow")
    want = open(out, "rb").read()
    stem = os.path.splitext(page.js("return window.veldrinPage.name"))[0]
    check(name == stem + ".wav" and data == want,
          f"{what}: the saved soundtrack {name} equals veldrin-tool export's .wav "
          f"({len(data)} and {len(want)} bytes)")


def psnr_frames(path, reference):
    """Per frame, the PSNR in RGB of path's pictures against reference's,
    paired by time, as ffmpeg's psnr filter gives it."""
    stats = path + ".psnr"
    subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-i", reference, "-lavfi",
                    f"[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file={stats}",
                    "-f", "null", "-"], check=True, capture_output=True, timeout=300)
    return [float(field.split(":")[1]) for line in open(stats) for field in line.split()
            if field.startswith("psnr_avg:")]


def probe(path, *entries):
    r = subprocess.run(["ffprobe", "-v", "error", *entries, "-of", "csv=p=0", path],
                       check=True, capture_output=True, text=True, timeout=300)
    return [line for line in r.stdout.split("\n") if line]


def check_video(page, build, path, folder, what):
    """The page's saved video of the movie it played last: a WebM that
    ffmpeg decodes without a word, VP9 and Opus, every frame at the time the
    tool's export gives it, its pictures as close to the tool's exact ones
    as the tool's own .mp4 (within 1 dB PSNR, per frame and on average) and
    its sound as long as the tool's soundtrack."""
    name, data = saved_file(page, "videoNow")
    if not check(name != "failed", f"{what}: the page saves a video ({data if name == 'failed' else name})"):
        return
    base = os.path.join(folder, re.sub(r"[^A-Za-z0-9]+", "-", what))
    webm = base + ".webm"
    open(webm, "wb").write(data)
    tool(build, "export", path, "-o", base + "-exact.mkv", "--scale", 4, "-y")
    tool(build, "export", path, "-o", base + ".mp4", "-y")
    tool(build, "export", path, "-o", base + "-frames/", "-y")
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", webm, "-f", "null", "-"],
                             capture_output=True, text=True, timeout=300)
    codecs = probe(webm, "-show_entries", "stream=codec_name")
    stem = os.path.splitext(page.js("return window.veldrinPage.name"))[0]
    check(name == stem + ".webm" and decoded.returncode == 0 and not decoded.stderr and
          codecs == ["vp9", "opus"],
          f"{what}: {name} is a WebM ffmpeg decodes without a word ({codecs}, {decoded.stderr[:200]!r})")
    times = [int(t) for t in open(base + "-frames/timestamps.txt").read().split()[4:]]
    shown = [round(float(t) * 1000) for t in probe(webm, "-select_streams", "v",
                                                  "-show_entries", "frame=pts_time")]
    check(shown == times, f"{what}: every frame at the export's time ({len(shown)} frames, "
          f"first differing at {next((i for i, (a, b) in enumerate(zip(shown, times)) if a != b), None)})")
    page_psnr = psnr_frames(webm, base + "-exact.mkv")
    tool_psnr = psnr_frames(base + ".mp4", base + "-exact.mkv")
    mean = lambda v: sum(v) / len(v) if v else 0  # noqa: E731
    check(len(page_psnr) == len(times) and min(page_psnr) >= min(tool_psnr) - 1 and
          mean(page_psnr) >= mean(tool_psnr) - 1,
          f"{what}: pictures within 1 dB of the tool's .mp4 against its exact frames (PSNR min/mean "
          f"{min(page_psnr or [0]):.2f}/{mean(page_psnr):.2f} dB, .mp4 "
          f"{min(tool_psnr):.2f}/{mean(tool_psnr):.2f} dB)")
    with wave.open(base + "-frames/soundtrack.wav") as w:
        rate = w.getframerate()
        heard = array.array("h", w.readframes(w.getnframes()))
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", webm, "-map", "0:a", "-ac", "1", "-ar", str(rate),
                        "-f", "s16le", "-"], capture_output=True, check=True, timeout=300)
    played = array.array("h", r.stdout)
    # The lag, within 10 ms either way, at which the sound best matches the
    # tool's, over a stretch from 0.1 s on.
    start, n = rate // 10, min(len(heard) - rate // 5, rate)
    best = (None, -2)
    for lag in range(-rate // 100, rate // 100 + 1):
        a, b = heard[start:start + n], played[start + lag:start + lag + n]
        norm = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b)) or 1
        best = max(best, (lag, sum(x * y for x, y in zip(a, b)) / norm), key=lambda v: v[1])
    check(abs(len(played) - len(heard)) <= rate // 50 and best[0] is not None and
          abs(best[0]) <= 1 and best[1] > 0.95,
          f"{what}: the sound is the tool's soundtrack, in time ({len(played)} and {len(heard)} "
          f"samples, best at {best[0]} samples off, correlation {best[1]:.4f})")


def drop_paths(page, paths):
    """Drops files or folders of this machine on the page, as the browser
    hands a user's drop to it (CDP's drag events)."""
    x, y = page.js("const r = document.getElementById('drop').getBoundingClientRect();"
                   "return [r.left + r.width / 2, r.top + 20]")
    data = {"items": [], "files": [os.path.abspath(p) for p in paths], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        page.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                    {"type": kind, "x": x, "y": y, "data": data})


LISTED = ("return [...document.querySelectorAll('#playlist li')].map(li =>"
          " [li.textContent, li.getAttribute('aria-current')])")


def sleeping_way(page):
    ways = [m for m in page.console() if "the waits sleep in" in m]
    return ways[-1] if ways else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Linux build, for veldrin-tool")
    parser.add_argument("--web", required=True, help="the built page (test build)")
    parser.add_argument("--out", help="where the screenshot is kept")
    parser.add_argument("--axe", help="axe-core's axe.min.js, for the accessibility check")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="veldrin-web-")
    out = args.out or folder
    os.makedirs(out, exist_ok=True)

    with browser.Page(args.web, flags=["--js-flags=--expose-gc"]) as page:
        # The wave-out and window cases of every backend, on this one.
        if os.path.exists(os.path.join(args.web, "cases.html")):
            page.open_page("cases.html")
            code = page.wait_for("return window.casesEnded !== null && [window.casesEnded]")
            output = page.js("return document.getElementById('output').textContent")
            if not check(code == [0], "the backend cases pass on the web backend"):
                print(output)
            page.driver.get(page.url)
            page.wait_for("return typeof createVeldrin === 'function' && !!window.veldrinPage")
        else:
            check(False, "the test build holds the backend cases (cases.html)")

        for kind in ("opening", "ending", "lms"):
            movie_folder = os.path.join(folder, kind)
            os.makedirs(movie_folder)
            path = os.path.join(movie_folder, FILE_NAMES[kind])
            tool(args.build, "sample", kind, path, "--frames", FRAMES[kind])
            page.js(CATCH, AT_COPIES[kind])
            page.js("window.contextBefore = window.veldrinPage.gain && window.veldrinPage.gain.context")
            page.open_file(path)
            snapshots = []
            while page.js("return window.veldrinPage.ended") is None:
                shot = snapshot(page)
                if shot:
                    snapshots.append(shot)
                if kind == "opening" and shot and shot[0] >= 10 and not os.path.exists(
                        os.path.join(out, "web-page.png")):
                    page.driver.save_screenshot(os.path.join(out, "web-page.png"))
            snapshots.append(snapshot(page))
            if kind == "opening" and not os.path.exists(os.path.join(out, "web-page.png")):
                page.driver.save_screenshot(os.path.join(out, "web-page.png"))
            check(page.js("return window.veldrinPage.ended") == 0, f"{kind}: ends with 0")
            # Its sound rendered at the movie's own rate, through the volume;
            # a context of another rate before it was let go.
            rate = sound_rate(args.build, path)
            got = page.js("const p = window.veldrinPage, c = p.player.audioContext,"
                          " b = window.contextBefore;"
                          "return [c.sampleRate, p.gain.context === c,"
                          " !b || b === c || b.state === 'closed']")
            check(got == [rate, True, True], f"{kind}: the sound's context at the movie's {rate} Hz, "
                  f"the volume on it, the one of another rate before it closed ({got})")
            if kind == "opening":
                page.way = sleeping_way(page)
            trace = browser.trace(page)
            check_pictures(page, args.build, kind, folder, snapshots)
            check_sound(trace, kind, args.build, path, folder)
            check_pacing(trace, kind, FRAMES[kind])
            check_soundtrack(page, args.build, path, folder, kind)
            check_video(page, args.build, path, folder, kind)
        check(os.path.exists(os.path.join(out, "web-page.png")),
              f"a screenshot of the page playing: {os.path.join(out, 'web-page.png')}")

        page.js("window.veldrinPage.onTrace = null")

        # Saved as videos: movies made by veldrin-tool encode from a detailed
        # moving picture with a chord.
        clip = os.path.join(folder, "clip.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "mandelbrot=size=640x480:rate=25",
                        "-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277*t)"
                        "+0.2*sin(2*PI*330*t):s=44100", "-t", "3", "-c:v", "libx264", "-c:a", "aac",
                        clip], check=True, timeout=300)
        for name in ("live1.lms", "opn.stm"):
            made = os.path.join(folder, "clip-" + name.split(".")[1], name)
            os.makedirs(os.path.dirname(made))
            tool(args.build, "encode", clip, "-o", made)
            page.open_file(made)
            check_video(page, args.build, made, folder, f"{name} from a clip")

        # Refusals.
        unknown = os.path.join(folder, "movie.avi")
        open(unknown, "wb").write(b"\0" * 64)
        page.open_file(unknown)
        text = page.wait_for("const d = document.querySelector('dialog[open]');"
                             "return d && [d.querySelector('h2').textContent,"
                             " d.querySelector('p').textContent]")
        check(text == ["VELDRIN (BETA)", UNSUPPORTED], "movie.avi: the unsupported message")
        check(page.js("return window.veldrinPage.ended") is None, "movie.avi: waits for OK")
        page.driver.find_element(browser.By.CSS_SELECTOR, "dialog[open] button").click()
        code = page.wait_for("const e = window.veldrinPage.ended; return e !== null && [e]")
        check(code == [-1], f"movie.avi: ends with -1 after OK ({code})")
        got = saved_file(page, "soundtrackNow")
        check(got[0] == "failed" and got[1].startswith("the player refused it (File is unsupported"),
              f"movie.avi: no soundtrack, the player's refusal said ({got})")
        page.driver.find_element(browser.By.ID, "save-sound").click()
        said = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('Could not save') && t")
        check("the soundtrack of movie.avi: the player refused it" in said,
              f"the button says why there is no soundtrack: {said!r}")

        empty_folder = os.path.join(folder, "empty")
        os.makedirs(empty_folder)
        empty = os.path.join(empty_folder, "opn.stm")
        open(empty, "wb").close()
        page.open_file(empty)
        code = page.wait_for("const e = window.veldrinPage.ended; return e !== null && [e]")
        copies = page.js("return window.veldrinPage.player.veldrinTrace"
                         ".filter(e => e[0] === 'f').length")
        check(code == [0] and copies == 1, f"empty opn.stm: one frame, then 0 ({copies}, {code})")

        # The soundtracks of damaged movies, as the tool has them.
        cut = os.path.join(folder, "cut", "opn.stm")
        os.makedirs(os.path.dirname(cut))
        whole = open(os.path.join(folder, "opening", FILE_NAMES["opening"]), "rb").read()
        open(cut, "wb").write(whole[:len(whole) * 2 // 5])
        junk = os.path.join(folder, "junk", "live2.lms")
        os.makedirs(os.path.dirname(junk))
        open(junk, "wb").write(random.Random(23).randbytes(60000))
        for path, what in ((empty, "an empty opn.stm"), (cut, "an opening cut short"),
                           (junk, "junk named live2.lms")):
            page.open_file(path)
            check_soundtrack(page, args.build, path, folder, what)

        # A drop, as a user's: recognised by the dropped file's name.
        before = page.js("return window.veldrinPage.plays")
        page.js("const transfer = new DataTransfer();"
                "transfer.items.add(new File([new Uint8Array(0)], 'LIVE2.LMS'));"
                "document.getElementById('drop').dispatchEvent("
                "  new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));")
        code = page.wait_for("const p = window.veldrinPage; return p.plays > arguments[0] &&"
                             " p.ended !== null && [p.ended]", before)
        size = page.js("const c = document.querySelector('#screen canvas'); return [c.width, c.height]")
        check(code == [0] and size == [128, 128],
              f"a dropped empty LIVE2.LMS plays as lms, one frame, then 0 ({size}, {code})")

        # Several dropped at once: they play in turn, listed on the page.
        before = page.js("return window.veldrinPage.plays")
        page.js("const transfer = new DataTransfer();"
                "for (const name of ['LIVE2.LMS', 'opn.stm', 'movie.avi'])"
                "  transfer.items.add(new File([new Uint8Array(0)], name));"
                "window.names = [];"
                "document.getElementById('drop').dispatchEvent("
                "  new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));")
        page.wait_for("return !!document.querySelector('dialog[open]')")
        listed = page.js("return [...document.querySelectorAll('#playlist li')].map(li =>"
                         " [li.textContent, li.getAttribute('aria-current')])")
        plays = page.js("return window.veldrinPage.plays") - before
        check(plays == 3 and listed == [["LIVE2.LMS", None], ["opn.stm", None],
                                        ["movie.avi", "true"]],
              f"three dropped movies play in turn, listed, the last one marked ({plays}, {listed})")
        page.driver.find_element(browser.By.CSS_SELECTOR, "dialog[open] button").click()
        page.wait_for("return window.veldrinPage.ended !== null")

        # A dropped folder: its movies found by name, folder by folder in name
        # order, their names shown as they are, and played in turn; nothing
        # past eight folders down.
        disc = os.path.join(folder, "disc")
        odd = os.path.join(disc, "<img src=x onerror=alert(1)>")
        deep = os.path.join(disc, "deep", *"123456789")
        for sub in (odd, os.path.join(disc, "sub"), deep):
            os.makedirs(sub)
        shutil.copy(os.path.join(folder, "lms", FILE_NAMES["lms"]), os.path.join(odd, "live2.lms"))
        shutil.copy(empty, os.path.join(disc, "OPN.STM;1"))
        shutil.copy(empty, os.path.join(disc, "sub", "live1.lms"))
        open(os.path.join(disc, "sub", "notes.txt"), "w").write("not a movie")
        shutil.copy(empty, os.path.join(deep, "opn.stm"))
        before = page.js("return window.veldrinPage.plays")
        drop_paths(page, [disc])
        page.wait_for("return window.veldrinPage.plays > arguments[0]", before)
        listed = page.js(LISTED)
        check(listed == [["disc/<img src=x onerror=alert(1)>/live2.lms", "true"],
                         ["disc/OPN.STM;1", None], ["disc/sub/live1.lms", None]] and
              page.js("return document.querySelectorAll('#playlist *:not(li)').length") == 0,
              f"a dropped folder lists its movies, names as text, none too deep ({listed})")
        page.wait_for("const p = window.veldrinPage; return p.plays === arguments[0] + 3 &&"
                      " p.ended !== null", before)
        size = page.js("const c = document.querySelector('#screen canvas'); return [c.width, c.height]")
        check(page.js(LISTED)[2][1] == "true" and size == [128, 128],
              f"the folder's movies play in turn, to the last ({size})")
        nothing = os.path.join(folder, "nothing")
        os.makedirs(nothing)
        open(os.path.join(nothing, "notes.txt"), "w").write("not a movie")
        drop_paths(page, [nothing])
        said = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('No movie') && t")
        check("in nothing." in said, f"a folder with no movie says so: {said!r}")
        # Bounded: a hundred movies of a folder of many.
        many = os.path.join(folder, "many")
        for i in range(130):
            os.makedirs(os.path.join(many, f"{i:03}"))
            shutil.copy(empty, os.path.join(many, f"{i:03}", "opn.stm"))
        before = page.js("return window.veldrinPage.plays")
        drop_paths(page, [many])
        page.wait_for("return window.veldrinPage.plays > arguments[0]", before)
        count = [page.js("return document.querySelectorAll('#playlist li').length")]
        note = page.js("const n = document.getElementById('playlist-note'); return !n.hidden && n.textContent")
        check(count == [100] and page.js("return window.veldrinPage.walkCut") and
              note and "stopped at its limits (100 movies" in note,
              f"a folder of 130 movies lists the first 100 and says so ({count}, {note!r})")

        # Pause and zoom, on a longer opening.
        long_folder = os.path.join(folder, "long")
        os.makedirs(long_folder)
        long_path = os.path.join(long_folder, "opn.stm")
        tool(args.build, "sample", "opening", long_path, "--frames", 80)
        page.open_file(long_path)
        page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                      ".filter(e => e[0] === 'f').length >= 2")
        check(page.js("return document.getElementById('playlist').hidden &&"
                      " document.getElementById('playlist-note').hidden"),
              "a movie picked alone after a folder: no list, no note")
        body = page.driver.find_element(browser.By.TAG_NAME, "body")
        body.send_keys(" ")
        paused = page.js("return [window.veldrinPage.player.veldrinPaused,"
                         " window.veldrinPage.player.veldrinTrace.length]")
        # Let the browser run a while; a paused player reads no clock.
        page.driver.execute_async_script("setTimeout(arguments[0], 400)")
        later = page.js("return window.veldrinPage.player.veldrinTrace.length")
        check(paused[0] is True and later == paused[1], "Space pauses: nothing happens meanwhile")
        body.send_keys(" ")
        page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                      ".filter(e => e[0] === 'f').length >= 4")
        check(page.js("return window.veldrinPage.ended") is None and
              not page.js("return window.veldrinPage.player.veldrinPaused"),
              "Space again plays on")

        # The picture on screen saved as a PNG: the tool's picture of that frame.
        body.send_keys(" ")
        saved = page.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.veldrinPage.pictureNow().then(p => { const r = new FileReader();"
            " r.onload = () => done([p.name, p.frame, r.result.split(',')[1]]);"
            " r.readAsDataURL(p.blob); })")
        width, height, rgb = read_png(base64.b64decode(saved[2]))
        check(saved[0] == f"opn-frame-{saved[1]}.png" and (width, height) == (256, 112) and
              rgb == picture(args.build, "opening", saved[1], folder),
              f"the saved PNG {saved[0]} equals veldrin-tool picture of frame {saved[1]}")
        page.driver.find_element(browser.By.ID, "save-picture").click()
        said = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('Saved') && t")
        check(f"frame {saved[1]} as opn-frame-{saved[1]}.png" in said, f"the button saves: {said!r}")
        page.driver.find_element(browser.By.ID, "save-sound").click()
        said = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('Saved the soundtrack') && t")
        check(said == "Saved the soundtrack of opn.stm as opn.wav.", f"the sound button saves: {said!r}")
        page.driver.find_element(browser.By.ID, "save-video").click()
        said = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('Saved a video') && t")
        check(said == "Saved a video of opn.stm as opn.webm.", f"the video button saves: {said!r}")
        check_video(page, args.build, long_path, folder, "an 80-frame opening")
        body.send_keys(" ")
        zooms = []
        for value in ("3", "1", "0"):
            page.js("const s = document.getElementById('zoom'); s.value = arguments[0];"
                    "s.dispatchEvent(new Event('change'));", value)
            zooms.append(page.js(CANVAS_BOX))
        check(zooms[0][:2] == [768, 336] and zooms[1][:2] == [256, 112] and zooms[2][4],
              f"zoom 3 and 1 at whole pixels, Fit in view: {zooms}")
        # Fit is the largest whole zoom whose picture, and the line of keys
        # under it, are in view.
        room = page.js("const s = document.getElementById('screen');"
                       "const k = document.querySelector('.keys');"
                       "return [s.clientWidth, innerHeight - s.getBoundingClientRect().top"
                       " - k.offsetHeight - 40]")
        fit_zoom = zooms[2][0] // 256
        check(zooms[2][0] % 256 == 0 and (256 * (fit_zoom + 1) > room[0] or
                                          112 * (fit_zoom + 1) > room[1]),
              f"Fit is the largest zoom in view ({fit_zoom}x in {room})")
        page.driver.set_window_size(500, 640)
        small = page.wait_for("const b = (" + CANVAS_FN + ")(); return b[0] < arguments[0] && b", zooms[2][0])
        check(small[4] and small[0] % 256 == 0, f"Fit follows a smaller window ({small})")
        page.driver.set_window_size(1100, 800)

        # The keys wherever the focus is, once per press, never with Ctrl.
        def paused():
            return page.js("return !!window.veldrinPage.player.veldrinPaused")
        zoom = page.driver.find_element(browser.By.ID, "zoom")
        zoom.send_keys(" ")
        check(paused(), "Space pauses with the focus on the zoom list")
        page.js("for (let i = 0; i < 3; i++) document.activeElement.dispatchEvent(new KeyboardEvent("
                "'keydown', {code: 'Space', key: ' ', repeat: true, bubbles: true}))")
        check(paused(), "a held Space's repeats change nothing")
        pause_button = page.driver.find_element(browser.By.ID, "pause")
        pause_button.send_keys(" ")
        check(not paused() and pause_button.text == "Pause",
              "Space on the focused pause button plays on, once")
        pause_button.click()
        check(paused() and pause_button.text == "Play", "the pause button pauses")
        pause_button.click()
        check(not paused(), "the pause button plays on")
        page.js("document.body.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyF', key: 'f',"
                " ctrlKey: true, bubbles: true}));"
                "document.body.dispatchEvent(new KeyboardEvent('keydown', {code: 'Space', key: ' ',"
                " ctrlKey: true, bubbles: true}))")
        check(not paused() and page.js("return !document.fullscreenElement"),
              "Ctrl+F and Ctrl+Space are the browser's")

        # Volume and mute: on the sound the player queues, kept for the next visit.
        page.js(LISTEN)
        loud = page.wait_for("return window.heard() > 0.001 && window.heard()")
        page.driver.find_element(browser.By.ID, "mute").click()
        page.driver.execute_async_script("setTimeout(arguments[0], 200)")
        quiet = page.js("return window.heard()")
        check(loud > 0 and quiet == 0 and page.js("return window.veldrinPage.gain.gain.value") == 0,
              f"Mute silences the queued sound ({loud:.4f}, then {quiet})")
        page.driver.find_element(browser.By.ID, "mute").click()
        page.js("const v = document.getElementById('volume'); v.value = '40';"
                "v.dispatchEvent(new Event('input'))")
        check(abs(page.js("return window.veldrinPage.gain.gain.value") - 0.4) < 1e-6,
              "the volume scales the sound")
        page.driver.find_element(browser.By.ID, "mute").send_keys("m")
        page.driver.refresh()
        page.wait_for("return !!window.veldrinPage")
        kept = page.js("return [document.getElementById('volume').value,"
                       " document.getElementById('mute').getAttribute('aria-pressed')]")
        check(kept == ["40", "true"], f"volume and mute kept for the next visit ({kept})")
        page.js("localStorage.clear()")
        page.open_file(long_path)
        page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                      ".filter(e => e[0] === 'f').length >= 2")

        # Another movie while one plays: the first is given up, its canvas
        # gone, and the new one plays from a fresh start; once let go, the
        # first instance is collected, its memory back.
        page.js("window.oldPlayer = new WeakRef(window.veldrinPage.player);"
                "window.oldTrace = window.veldrinPage.player.veldrinTrace")
        page.open_file(empty)
        code = page.wait_for("const e = window.veldrinPage.ended; return e !== null && [e]")
        old_trace = page.js("return window.oldTrace.length")
        page.driver.execute_async_script("setTimeout(arguments[0], 300)")
        state = page.js("return [document.querySelectorAll('#screen canvas').length,"
                        " window.veldrinPage.player.veldrinTrace.filter(e => e[0] === 'f').length,"
                        " window.oldTrace.length]")
        check(code == [0] and state == [1, 1, old_trace],
              f"a movie picked while one plays replaces it, the first one still ({state}, {code})")
        page.js("window.oldTrace = null")
        check(collected(page, "window.oldPlayer"), "the replaced instance is collected")
        page.js("window.lastPlayer = new WeakRef(window.veldrinPage.player)")
        page.open_file(long_path)
        page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                      ".filter(e => e[0] === 'f').length >= 2")
        check(collected(page, "window.lastPlayer"), "an instance that ended is collected once replaced")

        errors = [m for m in page.console() if "Uncaught" in m or "error" in m.lower()]
        check(not errors, f"no errors on the console {errors[:3]}")
        check("Atomics.waitAsync" in page.way,
              f"an isolated page sleeps in its own Atomics.waitAsync ({page.way})")

    # Names as users have them, and what the status says along the way.
    with browser.Page(args.web) as page:
        page.js(WATCH_STATUS)
        lms = os.path.join(folder, "lms", FILE_NAMES["lms"])
        for given, known in (("live1 (1).lms", "live1.lms"), ("LIVE1.LMS;1", "LIVE1.LMS"),
                             ("opn (12).stm", "opn.stm")):
            named = os.path.join(folder, "names", given)
            os.makedirs(os.path.dirname(named), exist_ok=True)
            kind = "opening" if known.startswith("opn") else "lms"
            shutil.copy(os.path.join(folder, kind, FILE_NAMES[kind]), named)
            page.js("window.statuses = []; window.playingAtCopies = []")
            page.open_file(named)
            page.wait_for("return window.veldrinPage.ended !== null")
            said = page.js("return window.statuses")
            size = page.js("const c = document.querySelector('#screen canvas');"
                           "return c && [c.width, c.height]")
            check(page.js("return window.veldrinPage.ended") == 0 and
                  size == list(PICTURE_SIZES[kind]) and
                  all(f"(as {known}," in text for text in said[1:]),
                  f"{given!r} plays as {known} and the page says so ({size}, {said[-1]!r})")
        check([t.split(" ")[0] for t in said] == ["Starting", "Playing", "Finished"] and
              page.js("return window.playingAtCopies") == [1],
              f"the status: starting, playing once the first picture is up, finished ({said})")

        # A large file: the reading is told as it goes.
        page.js("window.statuses = [];"
                "window.veldrinPage.play(new File([new Uint8Array(40 << 20)], 'live2.lms'))")
        page.wait_for("return window.statuses.some(t => t.startsWith('Starting'))")
        said = page.js("return window.statuses")
        reading = [t for t in said if t.startswith("Reading live2.lms")]
        check(len(reading) >= 2 and reading[-1].endswith("100%"),
              f"a 40 MB file: the reading is told ({reading[:2]}..{reading[-1:]})")

        # A file that cannot be read.
        page.js("const f = new File([new Uint8Array(8)], 'opn.stm');"
                "f.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotReadableError'));"
                "window.veldrinPage.play(f)")
        text = page.wait_for("const t = document.getElementById('status').textContent;"
                             "return t.startsWith('Could not read') && t")
        check("opn.stm" in text and "open it again" in text, f"an unreadable file: {text!r}")

    # What keeps a browser from playing at all, said on the page.
    with browser.Page(args.web) as page:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "if (location.search === '?no-wasm') delete window.WebAssembly;"
            "if (location.search === '?no-audio') { delete window.AudioContext;"
            " delete window.webkitAudioContext; }")})
        page.driver.get(page.url + "?no-wasm")
        page.wait_for("return !!window.veldrinPage")
        text = page.js("return document.getElementById('status').textContent")
        check("cannot run WebAssembly" in text, f"no WebAssembly: {text!r}")
        page.driver.get(page.url + "?no-audio")
        page.wait_for("return !!window.veldrinPage")
        page.js(WATCH_STATUS)
        page.open_file(os.path.join(folder, "opening", FILE_NAMES["opening"]))
        text = page.wait_for("return window.statuses.find(t => t.includes('no sound device'))")
        check(bool(text), f"no sound device: {text!r}")
        page.driver.get("file://" + os.path.abspath(os.path.join(args.web, "index.html")))
        page.wait_for("return !!window.veldrinPage")
        text = page.js("return document.getElementById('status').textContent")
        check("opened as a file" in text and "http.server" in text, f"from file://: {text!r}")

    # A phone: the picture in the width, nothing to scroll sideways, and
    # nothing the accessibility check finds, idle, playing or with a message.
    with browser.Page(args.web) as page:
        page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 360, "height": 640, "deviceScaleFactor": 2, "mobile": True})
        page.driver.refresh()
        page.wait_for("return !!window.veldrinPage")
        check(page.js("return innerWidth") == 360, "a phone's 360 px wide view")
        axe = open(args.axe).read() if args.axe else None
        check(axe is not None, f"axe-core for the accessibility check ({args.axe})")
        if axe:
            check_axe(page, axe, "the page before a movie")
        for kind in ("opening", "lms"):
            page.open_file(os.path.join(folder, kind, FILE_NAMES[kind]))
            page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                          ".filter(e => e[0] === 'f').length >= 2")
            box = page.js(CANVAS_BOX)
            wide = page.js("return [document.documentElement.scrollWidth, innerWidth]")
            check(box[4] and wide[0] <= wide[1],
                  f"phone, {kind}: the picture in view, no sideways scrolling ({box}, {wide})")
            if axe and kind == "opening":
                check_axe(page, axe, "the page playing")
        page.open_file(os.path.join(folder, "movie.avi"))
        page.wait_for("return !!document.querySelector('dialog[open]')")
        if axe:
            check_axe(page, axe, "the page with the player's message")
        name = page.js("const d = document.querySelector('dialog[open]');"
                       "return document.getElementById(d.getAttribute('aria-labelledby')).textContent")
        check(name == "VELDRIN (BETA)", f"the message dialog is named by its caption ({name!r})")

    # Windows of every shape: at Fit the whole picture is in view, at a whole
    # zoom, with nothing scrolled to reach it and nothing to scroll sideways;
    # a short window (700 x 420, a phone on its side) included.
    views = [(700, 420, False), (1280, 720, False), (1100, 800, False), (360, 640, True),
             (640, 360, True), (568, 320, True)]
    with browser.Page(args.web) as page:
        for width, height, mobile in views:
            page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 2 if mobile else 1,
                "mobile": mobile})
            page.driver.refresh()
            page.wait_for("return !!window.veldrinPage")
            for kind in ("opening", "lms"):
                page.open_file(os.path.join(folder, kind, FILE_NAMES[kind]))
                page.wait_for("return (window.veldrinPage.player.veldrinTrace || [])"
                              ".filter(e => e[0] === 'f').length >= 2")
                box = page.js(CANVAS_BOX)
                view = page.js("return [innerWidth, innerHeight, scrollX, scrollY,"
                               " document.documentElement.scrollWidth]")
                w = PICTURE_SIZES[kind][0]
                check(view[:2] == [width, height] and box[4] and box[0] % w == 0 and
                      view[2:4] == [0, 0] and view[4] <= width,
                      f"a {width} x {height} view, {kind}: the whole picture in view at "
                      f"{box[0] // w}x ({box}, {view})")

    # After one visit: installable, and it loads and plays with the server gone.
    with browser.Page(args.web) as page:
        page.wait_for("return window.veldrinPage.offline && navigator.serviceWorker.controller")
        manifest = page.driver.execute_cdp_cmd("Page.getAppManifest", {})
        problems = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        check(not manifest.get("errors") and not problems.get("installabilityErrors"),
              f"the page can be installed as an app ({manifest.get('errors')}, "
              f"{problems.get('installabilityErrors')})")
        page.server.shutdown()
        page.server.server_close()
        page.driver.refresh()
        page.wait_for("return typeof createVeldrin === 'function' && !!window.veldrinPage")
        page.open_file(os.path.join(folder, "lms", FILE_NAMES["lms"]))
        page.wait_for("return window.veldrinPage.ended !== null")
        copies = page.js("return window.veldrinPage.player.veldrinTrace.filter(e => e[0] === 'f').length")
        check(page.js("return window.veldrinPage.ended") == 0 and copies == FRAMES["lms"],
              f"with the server gone, the page reloads and plays ({copies} pictures)")
        check_soundtrack(page, args.build, os.path.join(folder, "lms", FILE_NAMES["lms"]), folder,
                         "with the server gone, lms")
        check_video(page, args.build, os.path.join(folder, "lms", FILE_NAMES["lms"]), folder,
                    "with the server gone, lms")

    # An isolated page in a browser without Atomics.waitAsync: a worker's
    # Atomics.wait, same waits. Its contexts made after the gesture do not
    # start at once (some browsers start sound only at a gesture): the
    # movie plays in the gesture's, at that context's rate.
    with browser.Page(args.web) as page:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "delete Atomics.waitAsync;"
            "window.AudioContext = class extends AudioContext {"
            "  constructor(options) { super(options); this.late = (window.contexts ="
            "    (window.contexts || 0) + 1) > 1; }"
            "  get state() { return this.late && super.state === 'running' ? 'suspended'"
            "    : super.state; } };")})
        page.driver.get(page.url)
        page.wait_for("return typeof createVeldrin === 'function' && !!window.veldrinPage")
        page.open_file(os.path.join(folder, "opening", FILE_NAMES["opening"]))
        page.wait_for("return window.veldrinPage.ended !== null")
        check(page.js("return window.veldrinPage.ended") == 0,
              "without Atomics.waitAsync: the opening ends with 0")
        got = page.js("const p = window.veldrinPage, c = p.player.audioContext;"
                      "return [c.late, p.gain.context === c, c.sampleRate, window.contexts]")
        path = os.path.join(folder, "opening", FILE_NAMES["opening"])
        tried = 1 if got[2] == sound_rate(args.build, path) else 2
        check(got[:2] == [False, True] and got[3] == tried,
              f"a context made after the gesture that does not start: the gesture's plays ({got})")
        os.makedirs(os.path.join(folder, "late-context"))
        check_sound(browser.trace(page), "opening", args.build, path,
                    os.path.join(folder, "late-context"))
        # Once the movie ended, no sound renders silence for the open page.
        # (A context still running after it rendered another second is not.)
        state = page.driver.execute_async_script(
            "const done = arguments[0];"
            "const c = window.veldrinPage.player.audioContext, from = c.currentTime;"
            "(function poll() { if (c.state !== 'running') done(c.state);"
            " else if (c.currentTime - from > 1) done(c.state); else setTimeout(poll, 20); })();")
        check(state == "suspended", f"the sound's context is suspended once the movie ended ({state})")
        check_pacing(browser.trace(page), "opening", FRAMES["opening"])
        way = sleeping_way(page)
        check("worker's Atomics.wait" in way,
              f"without Atomics.waitAsync, an isolated page sleeps in a worker's Atomics.wait ({way})")

    # A host that sends no isolation headers: the worker's timers, same waits.
    with browser.Page(args.web, isolated=False) as page:
        path = os.path.join(folder, "opening", FILE_NAMES["opening"])
        page.open_file(path)
        page.wait_for("return window.veldrinPage.ended !== null")
        check(page.js("return window.veldrinPage.ended") == 0, "plain host: the opening ends with 0")
        check_pacing(browser.trace(page), "opening", FRAMES["opening"])
        way = sleeping_way(page)
        check("worker's timers" in way, f"a plain host sleeps in a worker's timers ({way})")
        check_soundtrack(page, args.build, path, folder, "plain host, opening")
        check_video(page, args.build, path, folder, "plain host, opening")

    if failures:
        print(f"{len(failures)} failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
