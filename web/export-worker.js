// The page's exports, away from the page's own thread: each job plays the
// movie once through the player on the capture backend (veldrin-export.js,
// the player as veldrin-tool export runs it), in a fresh module, and hands
// back the file made of it.
//
//   page -> worker: {id, what: "sound" | "movie", name, bytes}
//   worker -> page: {id, progress: frames} as a movie's frames are encoded,
//                   then {id, done: {bytes, type}} or {id, failed: "why"}
"use strict";

importScripts("veldrin-export.js");

// Plays the movie to its end; onFrame, if given, sees each frame as it is
// copied to the window. Returns the module, its exportEnd and the message
// box the player showed, if any.
async function play(job, onFrame) {
  let message = null;
  let ended;
  const end = new Promise((resolve) => { ended = resolve; });
  const player = await createVeldrinExport({
    onExportFrame: onFrame || (() => {}),
    onExportMessage: (text) => { message = text; },
    onExportEnd: (result) => ended(result),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  });
  player.FS.mkdir("/movie");
  player.FS.mkdir("/export");
  player.FS.writeFile("/movie/" + job.name, new Uint8Array(job.bytes));
  job.bytes = null;
  // Returns at the player's first wait for the encoder; it ends later.
  player.callMain(["/movie/" + job.name, onFrame ? "movie" : "sound"]);
  const result = await end;
  if (player.exportStopped) throw player.exportStopped;
  if (result.code !== 0) {
    throw new Error(message ? "the player refused it (" + message.trim().replace(/\s*\n\s*/g, " ") + ")"
                            : "the player stopped with a failure");
  }
  return { player, end: result };
}

async function soundtrack(job) {
  const { player, end } = await play(job, null);
  if (!end.sampleRate) throw new Error("the player played no sound");
  return { bytes: player.FS.readFile("/export/soundtrack.wav"), type: "audio/wav" };
}

// The movie as a WebM made here: VP9 pictures enlarged 4 times (at 1x the
// 4:2:0 colour of so small a picture smears), each frame at its own time as
// the player shows it, and the soundtrack in Opus. WebCodecs encodes,
// Mediabunny (from the npm registry) writes the file.
const SCALE = 4;
const VIDEO_CODEC = "vp09.00.10.08";
const KEY_EVERY_MS = 2000;
// VP9's quantizer 0: lossless, so the pictures are the player's but for the
// rounding of their colours into 4:2:0. (A pixel drawn 4 times over costs
// little.) Above 0, this Chromium garbled every 16th frame of a test movie.
const QUANTIZER = 0;
// The encoder takes this many frames ahead before the player waits for it.
const AHEAD = 8;

let mediabunny = null;

// One frame, RGBX at the window's size, as 4:2:0 video-range BT.601 at SCALE
// times its size: each pixel's colour is worked out once and fills its block.
function toI420(rgbx, width, height) {
  const w = width * SCALE;
  const h = height * SCALE;
  const cw = w >> 1;
  const out = new Uint8Array(w * h + 2 * cw * (h >> 1));
  const uAt = w * h;
  const vAt = uAt + cw * (h >> 1);
  const half = SCALE >> 1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      const r = rgbx[i], g = rgbx[i + 1], b = rgbx[i + 2];
      const luma = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
      const u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
      const v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
      for (let dy = 0; dy < SCALE; dy++) {
        out.fill(luma, (y * SCALE + dy) * w + x * SCALE, (y * SCALE + dy) * w + x * SCALE + SCALE);
      }
      for (let dy = 0; dy < half; dy++) {
        const row = (y * half + dy) * cw + x * half;
        out.fill(u, uAt + row, uAt + row + half);
        out.fill(v, vAt + row, vAt + row + half);
      }
    }
  }
  return out;
}

// The soundtrack at Opus's own 48 kHz, by windowed-sinc interpolation
// centred on each new sample: nothing is delayed. (Left to the encoder, the
// rate change put the sound a millisecond behind the pictures.)
const OPUS_RATE = 48000;
const TAPS = 16;  // each side
function to48k(samples, rate) {
  const out = new Float32Array(Math.ceil((samples.length * OPUS_RATE) / rate));
  const kernel = (x) => {
    if (x === 0) return 1;
    const px = Math.PI * x;
    return (Math.sin(px) / px) * (Math.sin(px / TAPS) / (px / TAPS));
  };
  for (let j = 0; j < out.length; j++) {
    const t = (j * rate) / OPUS_RATE;
    const at = Math.floor(t);
    let sum = 0;
    let weights = 0;
    for (let k = at - TAPS + 1; k <= at + TAPS; k++) {
      const w = kernel(t - k);
      weights += w;
      if (k >= 0 && k < samples.length) sum += samples[k] * w;
    }
    out[j] = sum / weights / 32768;
  }
  return out;
}

const BT601 = { primaries: "smpte170m", transfer: "smpte170m", matrix: "smpte170m", fullRange: false };

async function movie(job) {
  if (typeof VideoEncoder !== "function" || typeof AudioEncoder !== "function") {
    throw new Error("this browser cannot encode video here (no WebCodecs)");
  }
  if (!mediabunny) mediabunny = await import("./mediabunny.min.mjs");
  const { Output, WebMOutputFormat, BufferTarget, EncodedVideoPacketSource,
          EncodedAudioPacketSource, EncodedPacket } = mediabunny;
  const output = new Output({ format: new WebMOutputFormat(), target: new BufferTarget() });
  const videoTrack = new EncodedVideoPacketSource("vp9");
  const audioTrack = new EncodedAudioPacketSource("opus");
  output.addVideoTrack(videoTrack);
  output.addAudioTrack(audioTrack);
  await output.start();

  let failure = null;
  const fail = (e) => { failure = failure || e; };
  const added = [];
  const video = new VideoEncoder({
    output: (chunk, meta) => added.push(videoTrack.add(EncodedPacket.fromEncodedChunk(chunk), meta)),
    error: fail,
  });
  let configured = false;
  let held = null;  // the last frame, until the next one's time ends it
  let lastKey = -Infinity;
  let frames = 0;
  const send = (frame, untilMs) => {
    const data = new VideoFrame(frame.yuv, {
      format: "I420", codedWidth: frame.width * SCALE, codedHeight: frame.height * SCALE,
      timestamp: frame.timeMs * 1000, duration: (untilMs - frame.timeMs) * 1000, colorSpace: BT601 });
    const key = frame.timeMs - lastKey >= KEY_EVERY_MS;
    if (key) lastKey = frame.timeMs;
    video.encode(data, { keyFrame: key, vp9: { quantizer: QUANTIZER } });
    data.close();
    frames += 1;
    if (frames % 32 === 0) self.postMessage({ id: job.id, progress: frames });
  };
  const onFrame = (index, timeMs, rgbx, width, height) => {
    if (failure) return Promise.reject(failure);
    if (!configured) {
      video.configure({ codec: VIDEO_CODEC, width: width * SCALE, height: height * SCALE,
                        bitrateMode: "quantizer", latencyMode: "quality" });
      configured = true;
    }
    if (held) send(held, timeMs);
    held = { timeMs, width, height, yuv: toI420(rgbx, width, height) };
    if (video.encodeQueueSize < AHEAD) return null;
    // Behind: the player waits until the encoder has taken some.
    return new Promise((resolve) => {
      const taken = () => {
        if (failure || video.encodeQueueSize < AHEAD / 2) {
          video.removeEventListener("dequeue", taken);
          resolve();
        }
      };
      video.addEventListener("dequeue", taken);
    });
  };
  const { player, end } = await play(job, onFrame);
  if (!held) throw new Error("the player showed no frame");
  send(held, end.endMs);
  await video.flush();
  video.close();

  // The soundtrack, as Save sound has it, from its start at the first frame.
  if (end.sampleRate) {
    const wav = player.FS.readFile("/export/soundtrack.wav");
    const samples = new Int16Array(wav.buffer, 44, (wav.length - 44) >> 1);
    const audio = new AudioEncoder({
      output: (chunk, meta) => added.push(audioTrack.add(EncodedPacket.fromEncodedChunk(chunk), meta)),
      error: fail,
    });
    audio.configure({ codec: "opus", sampleRate: OPUS_RATE, numberOfChannels: 1, bitrate: 96000 });
    const floats = to48k(samples, end.sampleRate);
    const step = OPUS_RATE;  // a second at a time
    for (let at = 0; at < floats.length && !failure; at += step) {
      const piece = floats.subarray(at, Math.min(floats.length, at + step));
      const data = new AudioData({ format: "f32-planar", sampleRate: OPUS_RATE,
                                   numberOfFrames: piece.length, numberOfChannels: 1,
                                   timestamp: Math.round((at * 1e6) / OPUS_RATE), data: piece });
      audio.encode(data);
      data.close();
    }
    await audio.flush();
    audio.close();
  }
  await Promise.all(added);
  if (failure) throw failure;
  await output.finalize();
  return { bytes: new Uint8Array(output.target.buffer), type: "video/webm" };
}

const jobs = { sound: soundtrack, movie };

self.onmessage = async (event) => {
  const job = event.data;
  try {
    const made = await jobs[job.what](job);
    self.postMessage({ id: job.id, done: made }, [made.bytes.buffer]);
  } catch (e) {
    self.postMessage({ id: job.id, failed: e.message || String(e) });
  }
};
