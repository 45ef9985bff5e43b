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

  // What a test or a curious person can look at.
  const page = (window.veldrinPage = { player: null, name: null, ended: null, plays: 0,
                                       onTrace: null });

  let compiled = null;  // the WebAssembly module, compiled once for every play
  let audioContext = null;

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

  // Gives up the movie playing now: its waits never come back, its sound
  // stops and its windows go.
  function stopPlayer() {
    const old = page.player;
    if (!old) return;
    old.veldrinAbandoned = true;
    for (const source of Object.values(old.veldrinPlayers || {})) {
      source.onended = null;
      try { source.stop(); } catch (e) { /* already stopped */ }
    }
    if (old.veldrinDialog && old.veldrinDialog.open) old.veldrinDialog.close();
    screen.replaceChildren();
    page.player = null;
  }

  async function play(file) {
    stopPlayer();
    // The drop or the pick is the user's gesture that lets sound start.
    if (!audioContext) audioContext = new (window.AudioContext || window.webkitAudioContext)();
    if (audioContext.state === "suspended") audioContext.resume();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const wasm = await compile();
    page.name = file.name;
    page.ended = null;
    page.plays += 1;
    say("Playing " + file.name);
    const player = {
      arguments: ["/movie/" + file.name],
      veldrinScreen: screen,
      audioContext: audioContext,
      veldrinPausedMs: 0,
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      preRun: [() => {
        player.FS.mkdir("/movie");
        player.FS.writeFile("/movie/" + file.name, bytes);
      }],
      onRuntimeInitialized: () => player._WebSetZoom(Number(zoomSelect.value)),
      onVeldrinEnd: (code) => {
        if (page.player !== player) return;
        page.ended = code;
        say(file.name + " ended" + (code === 0 ? "." : " (exit code " + code + ")."));
      },
      // A test build reports each copy to the window here, as it happens.
      veldrinOnTrace: (event) => { if (page.onTrace) page.onTrace(event); },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    };
    page.player = player;
    createVeldrin(player);
  }

  function togglePause() {
    const player = page.player;
    if (!player || page.ended !== null) return;
    if (!player.veldrinPaused) {
      player.veldrinPaused = true;
      player.veldrinPausedAt = performance.now();
      audioContext.suspend();
      say("Paused " + page.name);
    } else {
      player.veldrinPausedMs += performance.now() - player.veldrinPausedAt;
      player.veldrinPaused = false;
      audioContext.resume();
      say("Playing " + page.name);
      if (player.veldrinStep) player.veldrinStep();
    }
  }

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

  fileInput.addEventListener("change", () => {
    if (fileInput.files.length > 0) play(fileInput.files[0]);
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
    if (event.dataTransfer.files.length > 0) play(event.dataTransfer.files[0]);
  });
  zoomSelect.addEventListener("change", applyZoom);
  document.addEventListener("fullscreenchange", applyZoom);
  screen.addEventListener("dblclick", toggleFullscreen);
  document.addEventListener("keydown", (event) => {
    if (event.target && event.target.tagName === "SELECT") return;
    if (document.querySelector("dialog[open]")) return;
    if (event.code === "Space") {
      event.preventDefault();
      togglePause();
    } else if (event.code === "KeyF") {
      toggleFullscreen();
    }
  });
})();
