// The page's sleeper for the player's waits, shared by every instance of the
// player that a page makes. It lies outside the module's factory: a closure
// made inside would keep the instance that made it, and its memory, alive.
"use strict";

// The best the host allows: on a page that is cross-origin isolated, the
// page's own Atomics.waitAsync, which ends within a fraction of a
// millisecond with no other thread and no message to pass, or where a
// browser lacks it a worker that sleeps in Atomics.wait; elsewhere a
// worker's timer, or the page's own timer, whose end is passed on as a
// message so that a timer is never set from a timer (the browser stretches
// those to 4 ms). sleep(ms, then) calls `then` once, about `ms` later and
// never from within the call, unless another sleep was asked for meanwhile.
function veldrinMakeSleeper() {
  if (globalThis.veldrinSleeper) return;
  var sleeper = {way: "", id: 0, then: null};
  globalThis.veldrinSleeper = sleeper;
  function run(id) {
    if (id !== sleeper.id) return;
    var then = sleeper.then;
    sleeper.then = null;
    if (then) then();
  }
  function pageTimers() {
    var channel = new MessageChannel();
    channel.port1.onmessage = function(e) { run(e.data); };
    sleeper.way = "the page's timers";
    sleeper.sleep = function(ms, then) {
      var id = ++sleeper.id;
      sleeper.then = then;
      setTimeout(function() { channel.port2.postMessage(id); }, Math.max(0, Math.ceil(ms)));
    };
  }
  var shared = globalThis.crossOriginIsolated && typeof SharedArrayBuffer == "function";
  if (shared && typeof Atomics.waitAsync == "function") {
    var cell = new Int32Array(new SharedArrayBuffer(4));
    sleeper.way = "the page's Atomics.waitAsync";
    sleeper.sleep = function(ms, then) {
      var id = ++sleeper.id;
      sleeper.then = then;
      // Nothing ever changes the cell: each wait ends at its time. One of
      // no time at all ends at once, its end still after this call.
      var waited = Atomics.waitAsync(cell, 0, 0, Math.max(0, ms));
      (waited.async ? waited.value : Promise.resolve()).then(function() { run(id); });
    };
    console.log("veldrin: the waits sleep in " + sleeper.way);
    return;
  }
  try {
    if (typeof Worker != "function") throw new Error("no workers");
    var code = "var cell = null;" +
      "onmessage = function(e) {" +
      "  if (e.data.cell) { cell = new Int32Array(e.data.cell); return; }" +
      "  if (cell) { Atomics.wait(cell, 0, 0, Math.max(0, e.data.ms)); postMessage(e.data.id); }" +
      "  else setTimeout(function() { postMessage(e.data.id); }, Math.max(0, Math.ceil(e.data.ms)));" +
      "};";
    var worker = new Worker(URL.createObjectURL(new Blob([code], {type: "text/javascript"})));
    if (shared) worker.postMessage({cell: new SharedArrayBuffer(4)});
    worker.onmessage = function(e) { run(e.data); };
    // A worker the host refuses to start: the page's timers take over the
    // sleep that was asked of it.
    worker.onerror = function(e) {
      e.preventDefault();
      var then = sleeper.then;
      pageTimers();
      console.log("veldrin: no worker here; the waits sleep in " + sleeper.way);
      if (then) sleeper.sleep(0, then);
    };
    sleeper.way = shared ? "a worker's Atomics.wait" : "a worker's timers";
    sleeper.sleep = function(ms, then) {
      var id = ++sleeper.id;
      sleeper.then = then;
      worker.postMessage({id: id, ms: ms});
    };
  } catch (e) {
    pageTimers();
  }
  console.log("veldrin: the waits sleep in " + sleeper.way);
}
globalThis.veldrinMakeSleeper = veldrinMakeSleeper;
