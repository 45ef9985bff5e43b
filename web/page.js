// The page around the player: a movie dropped or picked is written into the
// player's own file system under its own name and played by a fresh instance
// of the player, as if the file had been dropped onto the program. Nothing
// leaves the machine.
"use strict";

(function () {
  const screen = document.getElementById("screen");
  const drop = document.getElementById("drop");
  const fileInput = document.getElementById("file");
  const zoomSelect = document.getElementById("zoom");
  const status = document.getElementById("status");
  const pauseButton = document.getElementById("pause");
  const fullscreenButton = document.getElementById("fullscreen");
  const muteButton = document.getElementById("mute");
  const volumeInput = document.getElementById("volume");
  const keysLine = document.querySelector(".keys");
  const savePictureButton = document.getElementById("save-picture");
  const saveSoundButton = document.getElementById("save-sound");
  const saveVideoButton = document.getElementById("save-video");

  // What a test or a curious person can look at.
  const page = (window.veldrinPage = { player: null, name: null, ended: null, plays: 0,
                                       onTrace: null });

  let compiled = null;  // the WebAssembly module, compiled once for every play
  let audioContext = null;
  // The player queues its sound in buffers seconds long and starts each at
  // once: a context that renders in longer periods plays the same samples at
  // the same times, a few tens of milliseconds later, and wakes the
  // browser's sound threads a third as often.
  page.audioOptions = { latencyHint: "playback" };
  let gain = null;  // the volume, between every sound the player queues and the speakers

  // The volume and the mute, as the visitor left them last time.
  const stored = (key, fallback) => {
    try {
      const value = window.localStorage.getItem(key);
      return value === null ? fallback : value;
    } catch (e) {
      return fallback;  // storage turned off: this visit only
    }
  };
  const store = (key, value) => {
    try { window.localStorage.setItem(key, String(value)); } catch (e) { /* this visit only */ }
  };
  let volume = Math.min(100, Math.max(0, Number(stored("veldrin.volume", "100")) || 0));
  let muted = stored("veldrin.muted", "false") === "true";
  volumeInput.value = String(volume);

  function applyVolume() {
    volumeInput.value = String(volume);
    volumeInput.setAttribute("aria-valuetext", muted ? "muted" : volume + "%");
    muteButton.setAttribute("aria-pressed", muted ? "true" : "false");
    muteButton.textContent = muted ? "Unmute" : "Mute";
    if (gain) gain.gain.value = muted ? 0 : volume / 100;
    page.gain = gain;
  }
  applyVolume();

  function toggleMute() {
    muted = !muted;
    store("veldrin.muted", muted);
    applyVolume();
  }

  function compile() {
    if (!compiled) {
      compiled = fetch("veldrin.wasm")
        .then((response) => response.arrayBuffer())
        .then((bytes) => WebAssembly.compile(bytes));
    }
    return compiled;
  }
  compile();

  function say(text) { status.textContent = text; }

  // What keeps the page from playing at all, said where the visitor looks.
  function cannotPlay() {
    if (location.protocol === "file:") {
      return "This page was opened as a file, and a browser does not let such a page load the " +
             "player. Serve its folder instead (for example: python3 -m http.server, then open " +
             "http://127.0.0.1:8000/).";
    }
    if (typeof WebAssembly !== "object") {
      return "This browser cannot run WebAssembly, which the player needs. Try a current " +
             "Firefox, Chromium or Safari, or turn WebAssembly back on.";
    }
    return null;
  }
  const refused = cannotPlay();
  if (refused) say(refused);

  // Kept for a visit without a network, and installable as an app.
  page.offline = null;
  if (!refused && "serviceWorker" in navigator && window.isSecureContext) {
    page.offline = navigator.serviceWorker.register("sw.js")
      .then(() => navigator.serviceWorker.ready)
      .catch((e) => console.log("veldrin: the page is not kept for offline use (" + e.message + ")"));
  }

  // A copied or downloaded name as the player knows it: a disc's version
  // (";1") and a browser's copy number (" (1)") go.
  function tidyName(name) {
    return name.replace(/;\d*$/, "").replace(/ \(\d+\)(?=\.[^.]*$|$)/, "");
  }

  // The file's bytes, saying how far the reading is on a large one.
  async function readFile(file) {
    if (file.size < (16 << 20) || !file.stream) return new Uint8Array(await file.arrayBuffer());
    const bytes = new Uint8Array(file.size);
    const reader = file.stream().getReader();
    let at = 0;
    let shown = -1;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes.set(value.subarray(0, Math.max(0, Math.min(value.length, bytes.length - at))), at);
      at += value.length;
      const percent = Math.floor((100 * Math.min(at, file.size)) / file.size);
      if (percent !== shown) {
        shown = percent;
        say("Reading " + file.name + "\u2026 " + percent + "%");
      }
    }
    return bytes;
  }

  // Gives up the movie playing now: its waits never come back, its sound
  // stops and its windows go.
  function stopPlayer() {
    const old = page.player;
    if (!old) return;
    old.veldrinAbandoned = true;
    old.veldrinStep = null;
    // Its sleep, if it was asleep, keeps it no longer.
    if (window.veldrinSleeper) window.veldrinSleeper.then = null;
    for (const source of Object.values(old.veldrinPlayers || {})) {
      source.onended = null;
      try { source.stop(); } catch (e) { /* already stopped */ }
    }
    if (old.veldrinDialog && old.veldrinDialog.open) old.veldrinDialog.close();
    screen.replaceChildren();
    page.player = null;
    showPlaying();
  }

  async function play(file) {
    if (refused) {
      say(refused);
      return;
    }
    stopPlayer();
    const serial = ++page.plays;
    page.ended = null;
    // The drop or the pick is the user's gesture that lets sound start.
    const Context = window.AudioContext || window.webkitAudioContext;
    let silent = !Context;
    try {
      if (!audioContext && Context) {
        useContext(new Context(page.audioOptions));
      }
      // (One at the movie's rate may take its place before the resume ends.)
      if (audioContext && audioContext.state === "suspended") audioContext.resume().catch(() => {});
    } catch (e) {
      silent = true;
    }
    const name = tidyName(file.name);
    let bytes;
    let wasm;
    try {
      bytes = await readFile(file);
    } catch (e) {
      if (serial === page.plays) {
        say("Could not read " + file.name + " (" + (e.message || e.name) + "). Check that the " +
            "file is still there and readable, then open it again.");
      }
      return;
    }
    try {
      wasm = await compile();
    } catch (e) {
      compiled = null;
      if (serial === page.plays) {
        say("The player could not be loaded (" + (e.message || e.name) + "). Check the " +
            "connection and reload the page.");
      }
      return;
    }
    // Another movie was picked meanwhile: that one plays.
    if (serial !== page.plays) return;
    page.name = name;
    page.file = file;
    const renamed = name !== file.name ? " (as " + name + ", the name the player knows)" : "";
    const notes = (silent ? " There is no sound device here: the movie plays without sound." : "");
    say("Starting " + file.name + renamed + "\u2026" + notes);
    const player = {
      arguments: ["/movie/" + name],
      veldrinScreen: screen,
      audioContext: audioContext,
      veldrinOutput: gain,
      veldrinSoundAt: (rate) => soundAt(player, rate),
      veldrinLabel: "The picture of " + name,
      // The line of keys and the page's margins under the picture, which a
      // short window leaves out.
      veldrinBelow: () => (keysLine.offsetHeight ? keysLine.offsetHeight + 40 : 16),
      veldrinPausedMs: 0,
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      preRun: [() => {
        player.FS.mkdir("/movie");
        player.FS.writeFile("/movie/" + name, bytes);
        bytes = null;
      }],
      onRuntimeInitialized: () => player._WebSetZoom(Number(zoomSelect.value)),
      onVeldrinStarted: () => {
        if (page.player !== player) return;
        showPlaying();
        say("Playing " + file.name + renamed + "." + notes);
      },
      onVeldrinEnd: (code) => {
        if (page.player !== player) return;
        page.ended = code;
        // A running context keeps the browser's sound threads busy on
        // silence for as long as the page stays open; the next movie
        // resumes it.
        if (audioContext && audioContext.state === "running") audioContext.suspend().catch(() => {});
        showPlaying();
        if (code !== 0) {
          say("The player did not play " + file.name + renamed + ": see its message.");
        } else if (file.size === 0) {
          say(file.name + " is empty: there was nothing to play.");
        } else {
          say("Finished playing " + file.name + renamed + ".");
        }
        // The next of the movies given together.
        if (queue[queueAt] === file) setTimeout(playNext, 0);
      },
      // A test build reports each copy to the window here, as it happens.
      veldrinOnTrace: (event) => { if (page.onTrace) page.onTrace(event); },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    };
    page.player = player;
    createVeldrin(player);
  }
  page.play = play;

  // The page's context from now on, with the volume on it.
  function useContext(context) {
    audioContext = context;
    gain = audioContext.createGain();
    gain.connect(audioContext.destination);
    applyVolume();
  }

  // The player opens its sound at the movie's own rate: a context at that
  // rate plays its samples as they are, where one at the device's rate
  // resamples every one of them, and the browser's sound threads work less.
  // It renders in periods as long as the one before (at a lower rate the
  // browser's "playback" would make them longer, the sound later). The
  // context of the gesture stays where a browser does not let one made now
  // run at once (some start sound only at a gesture).
  function soundAt(player, rate) {
    if (page.player !== player || !audioContext || audioContext.sampleRate === rate) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    const latencyHint = audioContext.baseLatency || page.audioOptions.latencyHint;
    let next;
    try {
      next = new Context({ latencyHint: latencyHint, sampleRate: rate });
    } catch (e) {
      return;  // a rate this browser does not render at
    }
    if (next.state !== "running") {
      next.close().catch(() => {});
      return;
    }
    audioContext.close().catch(() => {});
    useContext(next);
    player.audioContext = audioContext;
    player.veldrinOutput = gain;
  }

  // The pause button: what pressing it does now.
  function showPlaying() {
    const player = page.player;
    const live = !!player && page.ended === null;
    pauseButton.disabled = !live;
    savePictureButton.disabled = !player || !screen.querySelector("canvas");
    saveSoundButton.disabled = !player || exporting;
    saveVideoButton.disabled = !player || exporting;
    pauseButton.textContent = live && player.veldrinPaused ? "Play" : "Pause";
  }

  function togglePause() {
    const player = page.player;
    if (!player || page.ended !== null) return;
    if (!player.veldrinPaused) {
      player.veldrinPaused = true;
      player.veldrinPausedAt = performance.now();
      audioContext.suspend();
      say("Paused " + page.name + ". Space plays on.");
      showPlaying();
    } else {
      player.veldrinPausedMs += performance.now() - player.veldrinPausedAt;
      player.veldrinPaused = false;
      audioContext.resume();
      say("Playing " + page.name + ".");
      showPlaying();
      if (player.veldrinStep) player.veldrinStep();
    }
  }

  // The picture on screen as a PNG, its pixels as the player drew them (the
  // canvas at its own size, whatever the zoom), named after the movie and
  // the frame.
  function pictureNow() {
    const player = page.player;
    const canvas = screen.querySelector("canvas");
    if (!player || !canvas || !player._WebFrameShown) return Promise.resolve(null);
    const frame = player._WebFrameShown();
    const stem = page.name.replace(/\.[^.]*$/, "");
    return new Promise((done) => canvas.toBlob((blob) => done(blob && {
      name: stem + "-frame-" + frame + ".png", frame: frame, blob: blob }), "image/png"));
  }
  page.pictureNow = pictureNow;

  async function savePicture() {
    const picture = await pictureNow();
    if (!picture) return;
    download(picture.blob, picture.name);
    say("Saved the picture of frame " + picture.frame + " as " + picture.name + ".");
  }

  // Saves a file made on this machine under a name of ours.
  function download(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // The exports run in a worker of their own, one job at a time, each on the
  // player as veldrin-tool export plays it (export-worker.js).
  let exporter = null;
  let exporting = false;
  let jobs = 0;
  const waiting = new Map();
  function runExport(what, file, name, progress) {
    if (!exporter) {
      exporter = new Worker("export-worker.js");
      exporter.onmessage = (event) => {
        const { id, done, failed, progress } = event.data;
        const job = waiting.get(id);
        if (!job) return;
        if (progress !== undefined) {
          if (job.progress) job.progress(progress);
          return;
        }
        waiting.delete(id);
        if (done) job.resolve(done);
        else job.reject(new Error(failed));
      };
      exporter.onerror = (event) => {
        event.preventDefault();
        for (const job of waiting.values()) job.reject(new Error(event.message || "the export stopped"));
        waiting.clear();
        exporter = null;
      };
    }
    return file.arrayBuffer().then((bytes) => new Promise((resolve, reject) => {
      const id = ++jobs;
      waiting.set(id, { resolve, reject, progress });
      exporter.postMessage({ id, what, name, bytes }, [bytes]);
    }));
  }

  // The soundtrack of the movie as a WAV, equal to veldrin-tool export's
  // .wav of it: every buffer the player queues plays from its frame's time
  // until the next one cuts it, silence between.
  async function soundtrackNow() {
    const file = page.file;
    const name = page.name;
    if (!file) return null;
    const made = await runExport("sound", file, name);
    return { name: name.replace(/\.[^.]*$/, "") + ".wav",
             blob: new Blob([made.bytes], { type: made.type }) };
  }
  page.soundtrackNow = soundtrackNow;

  // The movie as a WebM made in this browser (WebCodecs), every frame at the
  // time the player shows it, with its soundtrack.
  async function videoNow(progress) {
    const file = page.file;
    const name = page.name;
    if (!file) return null;
    const made = await runExport("movie", file, name, progress);
    return { name: name.replace(/\.[^.]*$/, "") + ".webm",
             blob: new Blob([made.bytes], { type: made.type }) };
  }
  page.videoNow = videoNow;

  // One save at a time, told on the status line.
  async function saveWith(make, what) {
    if (exporting || !page.file) return;
    const shown = page.file.name;
    exporting = true;
    showPlaying();
    say("Saving " + what + " of " + shown + "\u2026");
    try {
      const made = await make((frames) => say("Saving " + what + " of " + shown + "\u2026 " +
                                              frames + " frames"));
      download(made.blob, made.name);
      say("Saved " + what + " of " + shown + " as " + made.name + ".");
    } catch (e) {
      say("Could not save " + what + " of " + shown + ": " + e.message + ".");
    } finally {
      exporting = false;
      showPlaying();
    }
  }
  const saveSound = () => saveWith(soundtrackNow, "the soundtrack");
  const saveVideo = () => saveWith(videoNow, "a video");

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (screen.requestFullscreen) {
      screen.requestFullscreen();
    }
  }

  function applyZoom() {
    const player = page.player;
    if (player && page.ended === null && player._WebSetZoom) {
      // Full-screen shows the largest zoom that fits.
      player._WebSetZoom(document.fullscreenElement ? 0 : Number(zoomSelect.value));
    }
  }

  // Several movies dropped or picked at once play in turn, listed on the page.
  const playlist = document.getElementById("playlist");
  let queue = [];
  let queueAt = -1;
  function showQueue() {
    playlist.replaceChildren(...queue.map((file, i) => {
      const item = document.createElement("li");
      // A name from a dropped folder is text, whatever it holds.
      item.textContent = file.veldrinPath || file.name;
      if (i === queueAt) item.setAttribute("aria-current", "true");
      return item;
    }));
    playlist.hidden = queue.length < 2;
  }
  function playNext() {
    if (queueAt + 1 >= queue.length) return;
    queueAt += 1;
    showQueue();
    play(queue[queueAt]);
  }
  page.queueEnded = playNext;
  const playlistNote = document.getElementById("playlist-note");
  function playAll(files) {
    playlistNote.hidden = true;
    queue = Array.from(files);
    queueAt = -1;
    playNext();
  }

  // A dropped folder: its movies, the ones the player knows by name, in name
  // order, folder by folder. The walk is bounded: so many levels down, so
  // many entries read, so many movies listed.
  const MOVIE_NAMES = ["opn.stm", "goodend.stm", "badend.stm", "live1.lms", "live2.lms"];
  const WALK_DEPTH = 8;
  const WALK_ENTRIES = 10000;
  const WALK_MOVIES = 100;
  const isMovie = (name) => MOVIE_NAMES.includes(tidyName(name).toLowerCase());
  function entries(folder) {
    // readEntries answers in batches until one comes back empty.
    const reader = folder.createReader();
    const all = [];
    return new Promise((resolve, reject) => {
      const next = () => reader.readEntries((batch) => {
        if (batch.length === 0 || all.length >= WALK_ENTRIES) return resolve(all);
        all.push(...batch);
        next();
      }, reject);
      next();
    });
  }
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  async function walkFolders(roots) {
    const found = [];
    const walk = { read: 0, cut: false };
    async function visit(entry, depth) {
      if (found.length >= WALK_MOVIES || walk.read >= WALK_ENTRIES) {
        walk.cut = true;
        return;
      }
      walk.read += 1;
      if (entry.isFile) {
        if (isMovie(entry.name)) {
          const file = await fileOf(entry);
          file.veldrinPath = entry.fullPath.replace(/^\//, "");
          found.push(file);
        }
        return;
      }
      if (!entry.isDirectory) return;
      if (depth >= WALK_DEPTH) {
        walk.cut = true;
        return;
      }
      const inside = await entries(entry);
      inside.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      for (const child of inside) await visit(child, depth + 1);
    }
    for (const root of roots) await visit(root, 0);
    return { found, cut: walk.cut };
  }
  page.walkFolders = walkFolders;

  async function dropped(transfer) {
    const items = Array.from(transfer.items || []).filter((item) => item.kind === "file");
    // The entries are there only while the drop is handled: take them now.
    const all = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    const folders = all.filter((entry) => entry && entry.isDirectory);
    if (folders.length === 0) {
      if (transfer.files.length > 0) playAll(transfer.files);
      return;
    }
    // Files dropped beside the folders come first, as they were given.
    const loose = Array.from(transfer.files).filter((file, i) => !(all[i] && all[i].isDirectory));
    const shown = folders.map((entry) => entry.name).join(", ");
    say("Looking for movies in " + shown + "\u2026");
    let walked;
    try {
      walked = await walkFolders(folders);
    } catch (e) {
      say("Could not read the folder " + shown + " (" + (e.message || e.name) + ").");
      return;
    }
    const movies = loose.concat(walked.found);
    if (movies.length === 0) {
      say("No movie the player knows (" + MOVIE_NAMES.join(", ") + ") in " + shown + ".");
      return;
    }
    playAll(movies);
    if (walked.cut) {
      playlistNote.textContent = "The search of " + shown + " stopped at its limits (" +
        WALK_MOVIES + " movies, " + WALK_ENTRIES + " entries, " + WALK_DEPTH +
        " folders down): drop a folder further in for the rest.";
      playlistNote.hidden = false;
    }
    page.walkCut = walked.cut;
  }

  fileInput.addEventListener("change", () => {
    if (fileInput.files.length > 0) playAll(fileInput.files);
    fileInput.value = "";
  });
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    dropped(event.dataTransfer);
  });
  zoomSelect.addEventListener("change", applyZoom);
  document.addEventListener("fullscreenchange", applyZoom);
  // Fit follows the window.
  window.addEventListener("resize", () => { if (zoomSelect.value === "0") applyZoom(); });
  screen.addEventListener("dblclick", toggleFullscreen);
  pauseButton.addEventListener("click", togglePause);
  fullscreenButton.addEventListener("click", toggleFullscreen);
  muteButton.addEventListener("click", toggleMute);
  savePictureButton.addEventListener("click", savePicture);
  saveSoundButton.addEventListener("click", saveSound);
  saveVideoButton.addEventListener("click", saveVideo);
  volumeInput.addEventListener("input", () => {
    volume = Number(volumeInput.value);
    muted = false;
    store("veldrin.volume", volume);
    store("veldrin.muted", false);
    applyVolume();
  });
  // The keys work wherever the focus is, once per press (a held key repeats),
  // and leave the browser's own shortcuts (Ctrl+F, Alt+...) alone.
  const keys = { Space: togglePause, KeyF: toggleFullscreen, KeyM: toggleMute };
  document.addEventListener("keydown", (event) => {
    const action = keys[event.code];
    if (!action || event.ctrlKey || event.altKey || event.metaKey) return;
    if (document.querySelector("dialog[open]")) return;
    // Space would also press the focused button or open the focused list.
    event.preventDefault();
    if (!event.repeat) action();
  }, true);
  document.addEventListener("keyup", (event) => {
    if (event.code === "Space" && !event.ctrlKey && !event.altKey && !event.metaKey &&
        !document.querySelector("dialog[open]")) event.preventDefault();
  }, true);
})();
