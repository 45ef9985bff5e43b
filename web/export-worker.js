// The page's exports, away from the page's own thread: each job plays the
// movie once through the player on the capture backend (veldrin-export.js,
// the player as veldrin-tool export runs it), in a fresh module, and hands
// back the file made of it.
//
//   page -> worker: {id, what: "sound", name, bytes}
//   worker -> page: {id, done: {bytes, type}} or {id, failed: "why"}
"use strict";

importScripts("veldrin-export.js");

// Plays the movie to its end; onFrame, if given, sees each frame as it is
// copied to the window. Returns the module, its exportEnd and the message
// box the player showed, if any.
async function play(job, onFrame) {
  let message = null;
  const player = await createVeldrinExport({
    onExportFrame: onFrame || (() => {}),
    onExportMessage: (text) => { message = text; },
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  });
  player.FS.mkdir("/movie");
  player.FS.mkdir("/export");
  player.FS.writeFile("/movie/" + job.name, new Uint8Array(job.bytes));
  job.bytes = null;
  player.callMain(["/movie/" + job.name, onFrame ? "movie" : "sound"]);
  const end = player.exportEnd;
  if (!end || end.code !== 0) {
    throw new Error(message ? "the player refused it (" + message.trim().replace(/\s*\n\s*/g, " ") + ")"
                            : "the player stopped with a failure");
  }
  return { player, end };
}

async function soundtrack(job) {
  const { player, end } = await play(job, null);
  if (!end.sampleRate) throw new Error("the player played no sound");
  return { bytes: player.FS.readFile("/export/soundtrack.wav"), type: "audio/wav" };
}

const jobs = { sound: soundtrack };

self.onmessage = async (event) => {
  const job = event.data;
  try {
    const made = await jobs[job.what](job);
    self.postMessage({ id: job.id, done: made }, [made.bytes.buffer]);
  } catch (e) {
    self.postMessage({ id: job.id, failed: e.message || String(e) });
  }
};
