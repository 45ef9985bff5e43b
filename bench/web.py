"""Pacing and cost of the page: plays a 16-second generated opening in
headless Chromium on the page's test build and prints how long it took on the
page's own clock (performance.now, real time) against the clock arithmetic
(veldrin-tool info, the player on a machine of infinite speed), how many
frames started on the very millisecond their wait first held, and how late
the others were; then the CPU time the browser spent per second of playing,
split by process (renderer, GPU, audio service, browser) and by its busiest
threads, beside the desktop player's on the same movie (under a private X
server with SDL's disk sound driver) as a ratio to it, and beside anchors
that show what the browser itself needs: an empty page, a page that only
plays a sound through Web Audio as the player's page does, and the movie's
soundtrack played by an <audio> element, in a second browser. The sound
goes where each program sends it on a machine with no sound server or card
(SDL's disk driver; Chromium's audio service's stand-in for a device); then
both players play again into one PulseAudio null sink of the bench's own,
with the server's CPU counted with each, for a sound path that is the same
for both. Each run measures all of them. Last, with --memory, the memory: a
100 MB movie replaced by itself twenty times, each after its second picture,
with the JavaScript heap (after a full collection) and the renderers'
resident memory after each, what grew from the first to the eleventh in a
heap snapshot (V8's compiled code, by the function holding it, against the
rest), then the heap again with V8's compiling tiers off.

usage: python3 bench/web.py --build BUILD --web PAGE [--runs N]
"""
import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import resource
import shutil

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import browser  # noqa: E402
import page_trace  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from xenv import Display, finish  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """The pids under `pid` (the driver's Chromium and its helper processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def process_kind(command):
    """What a browser process is for, from its command line: the renderer
    (the page, its worker and its sound rendering), the GPU process (the
    compositing of the window), the audio service (the sound device), other
    services, or the browser itself; None for the test driver."""
    if "chromedriver" in command:
        return None
    if "--type=renderer" in command:
        return "renderer"
    if "--type=gpu-process" in command:
        return "gpu"
    if "--type=utility" in command:
        return "audio" if "audio.mojom.AudioService" in command else "service"
    if "--type=" in command:
        return "other"
    return "browser"


def cpu_seconds(path):
    stat = open(path).read()
    fields = stat[stat.rindex(")") + 2:].split()
    return stat[stat.index("(") + 1:stat.rindex(")")], (int(fields[11]) + int(fields[12])) / TICK


def cpu_threads(page):
    """CPU seconds so far of the browser's processes, by process kind (those
    of its threads that ended included), and of their threads, by (process
    kind, thread name)."""
    kinds, threads = {}, {}
    for pid in descendants(page.driver.service.process.pid):
        try:
            kind = process_kind(open(f"/proc/{pid}/cmdline").read())
            tasks = os.listdir(f"/proc/{pid}/task")
            _, seconds = cpu_seconds(f"/proc/{pid}/stat")
        except OSError:
            continue
        if kind is None:
            continue
        kinds[kind] = kinds.get(kind, 0.0) + seconds
        for tid in tasks:
            try:
                name, seconds = cpu_seconds(f"/proc/{pid}/task/{tid}/stat")
            except OSError:
                continue
            # The main thread of each process is named after the program.
            name = "main" if tid == str(pid) else name.rstrip("0123456789")
            threads[(kind, name)] = threads.get((kind, name), 0.0) + seconds
    return kinds, threads


class Cost:
    """The browser's CPU seconds per second over what `action` did: all, by
    process kind, and by thread of the threads still there at the end. A
    thread that ended before counts in its process, and by itself only up to
    where `action` last called the function it is handed (its peek), if it
    was there then."""

    def __init__(self, page, action):
        kinds, threads = cpu_threads(page)
        peeked = {}
        began = time.monotonic()
        action(lambda: peeked.update(cpu_threads(page)[1]))
        self.wall = time.monotonic() - began
        kinds_after, threads_after = cpu_threads(page)
        # A process that was not there before started within the action.
        self.kinds = {k: (v - kinds.get(k, 0.0)) / self.wall for k, v in kinds_after.items()}
        self.threads = {k: max(0.0, v - threads.get(k, 0.0)) / self.wall
                        for k, v in {**peeked, **threads_after}.items()}
        self.total = sum(self.kinds.values())

    def kind(self, name):
        return self.kinds.get(name, 0.0)

    def thread(self, kind, name):
        return self.threads.get((kind, name), 0.0)


def renderer_rss(page):
    """Resident MB of the browser's renderer processes."""
    total = 0
    for pid in descendants(page.driver.service.process.pid):
        try:
            if "--type=renderer" not in open(f"/proc/{pid}/cmdline").read():
                continue
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


async def _snapshot(url):
    """A heap snapshot of the page at its DevTools address `url`, after a
    full collection, as the parsed JSON."""
    import trio_websocket
    async with trio_websocket.open_websocket_url(url, max_message_size=1 << 30) as ws:
        ident = 0

        async def call(method):
            nonlocal ident
            ident += 1
            await ws.send_message(json.dumps({"id": ident, "method": method, "params": {}}))
            chunks = []
            while True:
                message = json.loads(await ws.get_message())
                if message.get("method") == "HeapProfiler.addHeapSnapshotChunk":
                    chunks.append(message["params"]["chunk"])
                elif message.get("id") == ident:
                    return "".join(chunks)

        await call("HeapProfiler.collectGarbage")
        return json.loads(await call("HeapProfiler.takeHeapSnapshot"))


def heap_classes(page):
    """The heap after a full collection as V8's snapshot has it: bytes by
    node type and name, and the bytes of compiled code (Code and its
    InstructionStream) each function holds, by name and place, for telling
    code V8 made from data kept."""
    import trio
    address = page.driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
    with urllib.request.urlopen(f"http://{address}/json/list") as answer:
        url = [t for t in json.load(answer) if t["type"] == "page"][0]["webSocketDebuggerUrl"]
    snap = trio.run(_snapshot, url)
    meta = snap["snapshot"]["meta"]
    fields, edge_fields = meta["node_fields"], meta["edge_fields"]
    types, edge_types = meta["node_types"][0], meta["edge_types"][0]
    nodes, edges, strings = snap["nodes"], snap["edges"], snap["strings"]
    nf, ef = len(fields), len(edge_fields)
    kind, name, size, count = (fields.index(f) for f in ("type", "name", "self_size", "edge_count"))
    edge_kind, edge_name, edge_to = (edge_fields.index(f)
                                     for f in ("type", "name_or_index", "to_node"))
    firsts, at = {}, 0
    for n in range(0, len(nodes), nf):
        firsts[n] = at
        at += nodes[n + count] * ef

    def out(n):
        """(edge name or None, node) of each edge from node n."""
        for e in range(firsts[n], firsts[n] + nodes[n + count] * ef, ef):
            named = edge_types[edges[e + edge_kind]] not in ("element", "hidden")
            yield (strings[edges[e + edge_name]] if named else None), edges[e + edge_to]

    places = {}
    locations, lf = snap.get("locations", []), len(meta.get("location_fields", []))
    for i in range(0, len(locations), lf):
        places[locations[i]] = tuple(locations[i + 1:i + lf])
    by_name, code = {}, {}
    for n in range(0, len(nodes), nf):
        key = (types[nodes[n + kind]], strings[nodes[n + name]][:50])
        by_name[key] = by_name.get(key, 0) + nodes[n + size]
        if types[nodes[n + kind]] != "closure":
            continue
        for edge, to in out(n):
            if edge == "code" and strings[nodes[to + name]] == "system / Code":
                stream = sum(nodes[i + size] for _, i in out(to)
                             if strings[nodes[i + name]] == "system / InstructionStream")
                fn = (strings[nodes[n + name]] or "(anonymous)", places.get(n))
                code[fn] = nodes[to + size] + stream
    return by_name, code


def heap_mb(page):
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    return page.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"] / (1 << 20)


# The anchors: what the same browser spends on an empty page, on a page
# that only plays a sound through Web Audio as the player's page does (with
# the same context options), and on the movie's own soundtrack played by an
# <audio> element.
IDLE = """
const done = arguments[arguments.length - 1];
setTimeout(() => done(1), arguments[0] * 1000);
"""

SOUND_ONLY = """
const done = arguments[arguments.length - 1];
const context = new AudioContext(arguments[1]);
const buffer = context.createBuffer(1, 32000, 32000);
const data = buffer.getChannelData(0);
for (let i = 0; i < data.length; i++) data[i] = 0.3 * Math.sin(i / 10);
const source = context.createBufferSource();
source.buffer = buffer;
source.loop = true;
source.connect(context.destination);
source.start();
setTimeout(() => { source.stop(); context.close().then(() => done(1)); }, arguments[0] * 1000);
"""

AUDIO_ELEMENT = """
const done = arguments[arguments.length - 1];
const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
const audio = new Audio(URL.createObjectURL(new Blob([bytes], {type: "audio/wav"})));
audio.onended = () => done(1);
audio.onerror = () => done(0);
audio.play().catch(() => done(0));
"""


class Sink:
    """A sound server of our own for both players to play into: PulseAudio
    with no configuration files, one anonymous socket in a folder of its own,
    and a null sink as its only output (it plays at the sound card's pace,
    into nothing). `cpu()` is its CPU seconds so far, to add to a player's."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="veldrin-bench-web-pulse-")
        socket = os.path.join(self.folder, "native")
        self.env = {"PULSE_SERVER": "unix:" + socket, "XDG_RUNTIME_DIR": self.folder,
                    "PULSE_RUNTIME_PATH": self.folder}
        env = dict(os.environ, **self.env)
        self.log = open(os.path.join(self.folder, "log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--load=module-native-protocol-unix auth-anonymous=1 socket="
             + socket, "--load=module-null-sink sink_name=nothing"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("PulseAudio did not start: see " + self.log.name)
            time.sleep(0.1)
        return self

    def cpu(self):
        return cpu_seconds(f"/proc/{self.proc.pid}/stat")[1]

    def inputs(self):
        """How many streams play into the server now."""
        return len(subprocess.run(["pactl", "list", "short", "sink-inputs"],
                                  env=dict(os.environ, **self.env), capture_output=True,
                                  text=True).stdout.splitlines())

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def desktop_cpu(build, path, sink=None):
    """CPU seconds per second of the desktop player playing the movie: into
    SDL's disk sound driver, or with `sink` into it through SDL's PulseAudio
    driver; and of its X server (which shows what the player draws) alone.
    With `sink`, the sound server's CPU is added to the player's and also
    returned alone."""
    with Display() as x:
        shown = cpu_seconds(f"/proc/{x.xvfb.pid}/stat")[1]
        folder = tempfile.mkdtemp(prefix="veldrin-bench-web-sdl-")
        if sink:
            env = dict(sink.env, SDL_AUDIODRIVER="pulseaudio")
            served = sink.cpu()
        else:
            env = {"SDL_AUDIODRIVER": "disk",
                   "SDL_DISKAUDIOFILE": os.path.join(folder, "sound.raw")}
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        began = time.monotonic()
        proc = x.run_bg([os.path.join(build, "veldrin"), path], env=env)
        if sink:
            # A few seconds in, its sound is in the server (else it went
            # elsewhere). What pactl costs is not the player's.
            inputs, looked = [], []

            def look_in():
                ahead = resource.getrusage(resource.RUSAGE_CHILDREN)
                inputs.append(sink.inputs())
                behind = resource.getrusage(resource.RUSAGE_CHILDREN)
                looked.append((behind.ru_utime - ahead.ru_utime) +
                              (behind.ru_stime - ahead.ru_stime))

            look = threading.Timer(5, look_in)
            look.start()
        code, err = finish(proc, 120)
        if sink:
            look.join()
            if inputs != [1]:
                print(f"the desktop player's sound was not in the sink ({inputs} streams)")
        wall = time.monotonic() - began
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        display = (cpu_seconds(f"/proc/{x.xvfb.pid}/stat")[1] - shown) / wall
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if sink:
        cpu -= sum(looked)
    if code != 0:
        print(f"the desktop player ended with {code}: {err.strip()}")
    server = (sink.cpu() - served) / wall if sink else 0.0
    return cpu / wall + server, display, server


def mmm(values, fmt):
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values),
                                              max(values)))


# The renderer's threads worth naming: the page's own JavaScript and
# WebAssembly, the sleeper's worker, the sound's rendering, the compositor.
RENDERER_THREADS = [("main", "the page (JavaScript, WebAssembly, drawing)"),
                    ("DedicatedWorker", "the waits' worker"),
                    ("AudioOutputDevi", "the sound's rendering (to a second before the end)"),
                    ("Compositor", "its compositor")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--memory", action="store_true", help="also the memory after replacements")
    parser.add_argument("--plain-host", action="store_true",
                        help="serve without the cross-origin isolation headers")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="veldrin-bench-web-")
    path = os.path.join(folder, "opn.stm")
    tool = os.path.join(args.build, "veldrin-tool")
    subprocess.run([tool, "sample", "opening", path, "--frames", "128"], check=True)
    info = json.loads(subprocess.run([tool, "info", path, "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    arithmetic = info["duration_ms"]
    wav = os.path.join(folder, "opn.wav")
    subprocess.run([tool, "export", path, "-o", wav, "-y"], check=True, capture_output=True)
    with open(wav, "rb") as f:
        wav64 = base64.b64encode(f.read()).decode()
    deviations, on_time, lateness, walls = [], [], [], []
    desktop, desktop_x, movie, idle, sound, element = [], [], [], [], [], []
    same, same_server, heard, heard_server, heard_inputs, idle_server = [], [], [], [], [], []
    # The anchors play in a browser of their own, on a blank page: a page
    # just left, or a sound just ended, keeps a browser busy for seconds.
    # The page plays twice in each run: in a browser whose sound goes where
    # this machine's Chromium sends it (no sound server or card here: its
    # audio service's own timed stand-in for a device), and in one whose
    # sound goes into the same PulseAudio null sink as the second desktop
    # player's.
    with Sink() as sink, \
            browser.Page(args.web, isolated=not args.plain_host) as page, \
            browser.Page(args.web, isolated=not args.plain_host,
                         env=dict(os.environ, **sink.env)) as sunk, \
            browser.Page(args.web, isolated=not args.plain_host) as blank:
        options = page.js("return window.veldrinPage.audioOptions || {}")
        blank.driver.get("about:blank")

        def play(where, peek, inputs=None):
            where.open_file(path)
            # No polling of the page while it plays: the driver's own
            # timers would count as the page's.
            time.sleep(max(0.0, arithmetic / 1000 - 1))
            # The sound's threads end with the movie.
            peek()
            if inputs is not None:
                inputs.append(sink.inputs())
            where.wait_for("return window.veldrinPage.ended !== null")

        for run in range(args.runs):
            # Each run has its own anchors, so that the machine's load is alike for all.
            cpu, x, _ = desktop_cpu(args.build, path)
            desktop.append(cpu)
            desktop_x.append(x)
            cpu, _, server = desktop_cpu(args.build, path, sink)
            same.append(cpu)
            same_server.append(server)
            movie.append(Cost(page, lambda peek: play(page, peek)))
            walls.append(movie[-1].wall)
            trace = browser.trace(page)
            base, frames = page_trace.frames(trace)
            end = [e[1] for e in trace if e[0] == "r"][-1]
            took = end - base
            deviations.append(100.0 * (took - arithmetic) / arithmetic)
            hits, late = 0, []
            for frame in frames:
                if not frame["wait"]:
                    continue
                due = page_trace.first_holding_ms(frame["start"], base, 0.125)
                delay = frame["wait"][-1] - due
                hits += delay == 0
                late.append(delay)
            on_time.append(100.0 * hits / len(frames))
            lateness.append(max(late))
            served = sink.cpu()
            heard.append(Cost(sunk, lambda peek: play(sunk, peek, heard_inputs)))
            heard_server.append((sink.cpu() - served) / heard[-1].wall)
            served = sink.cpu()
            idle.append(Cost(blank, lambda _: blank.driver.execute_async_script(IDLE, 8)))
            idle_server.append((sink.cpu() - served) / idle[-1].wall)
            sound.append(Cost(blank, lambda _: blank.driver.execute_async_script(
                SOUND_ONLY, 8, options)))
            time.sleep(5)  # the browser settles after a sound
            played = []
            element.append(Cost(blank, lambda _: played.append(
                blank.driver.execute_async_script(AUDIO_ELEMENT, wav64))))
            if played != [1]:
                print("the <audio> element did not play the soundtrack")
            time.sleep(5)
            print(f"run {run + 1}: {took} ms on the page's clock for {arithmetic} ms of "
                  f"arithmetic ({deviations[-1]:+.2f}%); waits ending on their first "
                  f"millisecond {on_time[-1]:.1f}%, latest {lateness[-1]} ms late; CPU "
                  f"{movie[-1].total:.3f} s/s (renderer {movie[-1].kind('renderer'):.3f}), "
                  f"into the sink {heard[-1].total + heard_server[-1]:.3f}; desktop "
                  f"{desktop[-1]:.4f}, into the sink {same[-1]:.4f}", flush=True)
        way = [m for m in page.console() if "the waits sleep in" in m]
        print("the page: " + (way[-1].split('"')[-2] if way else "(no sleeping way said)"))
    if min(heard_inputs) != 1:
        print(f"the page's sound was not in the sink in every run ({heard_inputs} streams): its "
              f"figures are not like for like")

    anchor = statistics.median(desktop)
    same_anchor = statistics.median(same)

    def row(label, values, to=None):
        to = to or anchor
        print(f"  {label}: {mmm(values, '{:.4f}')} s/s, "
              f"{mmm([v / to for v in values], '{:.2f}')}x")

    print(f"16-second opening, {args.runs} runs, min / median / max:")
    print(f"  deviation from the clock arithmetic (goal within 1%): {mmm(deviations, '{:+.2f}%')}")
    print(f"  waits ending on the first millisecond they hold: {mmm(on_time, '{:.1f}%')}")
    print(f"  latest wait end: {mmm(lateness, '{} ms')}")
    print(f"  from the pick to the end, as the test driver saw it: {mmm(walls, '{:.2f} s')}")
    print(f"CPU seconds per second (headless Chromium, software compositing, Web Audio "
          f"context {json.dumps(options)}).")
    print("Sound where each goes by itself here (no sound server or card): the desktop player "
          "into SDL's disk driver, the page into the audio service's stand-in for a device; "
          "ratios to the first desktop player's median:")
    print(f"  desktop player (SDL, disk sound): {mmm(desktop, '{:.4f}')} s/s")
    row("  its X server (drawing its window; counted in neither anchor)", desktop_x)
    row("the page playing the movie, all the browser's processes (goal at most 2x)",
        [c.total for c in movie])
    for kind, label in [("renderer", "its renderer"), ("gpu", "its GPU process (compositing)"),
                        ("audio", "its audio service"), ("browser", "the browser process"),
                        ("service", "other services")]:
        row("  " + label, [c.kind(kind) for c in movie])
        if kind == "renderer":
            for name, what in RENDERER_THREADS:
                row("    " + what, [c.thread("renderer", name) for c in movie])
    busiest = sorted(movie[0].threads, key=lambda k: -statistics.median(
        [c.threads.get(k, 0.0) for c in movie]))[:8]
    print("  its busiest threads:")
    for kind, name in busiest:
        row(f"    {kind}: {name}", [c.thread(kind, name) for c in movie])
    row("an empty page", [c.total for c in idle])
    row("a page that only plays a sound through Web Audio", [c.total for c in sound])
    row("  its audio service", [c.kind("audio") for c in sound])
    row("the movie's soundtrack (WAV) in an <audio> element", [c.total for c in element])
    row("the page above the page that only plays a sound",
        [m.total - s.total for m, s in zip(movie, sound)])
    print("Sound on the same path for both: into one PulseAudio null sink (a server of the "
          "bench's own, its CPU counted with each player); ratios to the desktop player's "
          "median on that path:")
    print(f"  desktop player (SDL's PulseAudio driver, the server included): "
          f"{mmm(same, '{:.4f}')} s/s")
    row("  of which the sound server", same_server, same_anchor)
    row("the page playing the movie into the sink, all the browser's processes and the server "
        "(goal at most 2x)", [c.total + s for c, s in zip(heard, heard_server)], same_anchor)
    row("  of which the sound server", heard_server, same_anchor)
    for kind, label in [("renderer", "its renderer"), ("gpu", "its GPU process (compositing)"),
                        ("audio", "its audio service"), ("browser", "the browser process")]:
        row("  " + label, [c.kind(kind) for c in heard], same_anchor)
    row("the sound server with nothing playing", idle_server, same_anchor)
    if args.memory:
        memory(args, folder, tool)


def memory(args, folder, tool):
    big = os.path.join(folder, "big", "opn.stm")
    os.makedirs(os.path.dirname(big))
    frames = 5400  # about 100 MB
    subprocess.run([tool, "sample", "opening", big, "--frames", str(frames)], check=True,
                   capture_output=True)
    size = os.path.getsize(big) / 1e6

    def picks(flags, count, classes_at=()):
        heaps, rss, classes = [], [], []
        with browser.Page(args.web, isolated=not args.plain_host, flags=flags) as page:
            for pick in range(count):
                page.open_file(big)
                page.wait_for("return document.querySelector('#screen canvas') &&"
                              " (window.veldrinPage.player.veldrinTrace || [])"
                              ".filter(e => e[0] === 'f').length >= 2")
                heaps.append(heap_mb(page))
                rss.append(renderer_rss(page))
                if pick in classes_at:
                    classes.append(heap_classes(page))
        return heaps, rss, classes

    heaps, rss, classes = picks([], 21, (0, 10))
    print(f"memory: a {size:.0f} MB movie picked 21 times, each replacing the one before "
          f"after its second picture")
    print("  JavaScript heap after a full collection, MB: " + " ".join(f"{h:.2f}" for h in heaps))
    print("  renderers' resident memory, MB: " + " ".join(f"{r:.0f}" for r in rss))
    print(f"  after ten replacements against after the first: heap {heaps[10] / heaps[0]:.2f}x, "
          f"resident {rss[10] / rss[0]:.2f}x (goal within 1.10x); after twenty against after "
          f"ten: heap {heaps[20] / heaps[10]:.2f}x, resident {rss[20] / rss[10]:.2f}x")
    # What grew from the first pick to the eleventh, by V8's snapshot: its
    # compiled code (and the feedback it compiles from) against the rest.
    (names0, code0), (names10, code10) = classes
    grown = {k: names10.get(k, 0) - names0.get(k, 0) for k in set(names0) | set(names10)}
    in_code = sum(v for (kind, _), v in grown.items() if kind == "code")
    print(f"  the heap snapshot after the eleventh pick against after the first: "
          f"{sum(grown.values()) / 1024:+.1f} KB, of which V8's code objects "
          f"{in_code / 1024:+.1f} KB; the largest changes:")
    for (kind, name), v in sorted(grown.items(), key=lambda kv: -abs(kv[1]))[:8]:
        print(f"    {kind} {name!r}: {v / 1024:+.1f} KB")
    made = {k: code10.get(k, 0) - code0.get(k, 0) for k in set(code0) | set(code10)}
    made = sorted(((v, k) for k, v in made.items() if v), reverse=True)
    def where(fn):
        return fn[0] + (f" (line {fn[1][2] + 1})" if fn[0] == "(anonymous)" and fn[1] else "")

    print(f"  compiled code held by functions, since: {sum(v for v, _ in made) / 1024:+.1f} KB "
          f"net over the {len(made)} functions whose code changed; the largest: " +
          ", ".join(f"{where(k)} {v / 1024:+.1f} KB" for v, k in made[:8]))
    # The heap holds the code V8 makes for the functions it finds hot as
    # well as the page's data: without those tiers, what is left is data.
    heaps, _, _ = picks(["--js-flags=--no-opt --no-maglev --no-sparkplug"], 11)
    print("  the same with V8's compiling tiers off, heap MB: " +
          " ".join(f"{h:.2f}" for h in heaps) + f" ({heaps[10] / heaps[0]:.2f}x)")

if __name__ == "__main__":
    main()
