// Wave-out over the Web Audio API. A written buffer starts at once in the
// page's audio context and stops the one before, as the player's restart of
// a real device does; it is given back when it has played to its end or the
// device is reset.
#include <emscripten.h>

#include <vector>

#include "platform/common/backend.h"
#include "platform/common/messages.h"
#include "platform/common/wave_out.h"
#include "platform/web/web_internal.h"

// The page makes its audio context at the user's gesture (the drop), the
// only time a browser lets sound start, and may make it again at `rate`, the
// rate of the device opened (0: a query), while nothing plays. Made here, it
// renders in the long periods that suit buffers seconds long, as the page's
// does.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebAudioReady, (int rate), {
    var playing = Object.keys(Module.veldrinPlayers || {}).length > 0;
    if (rate && !playing && Module.veldrinSoundAt) Module.veldrinSoundAt(rate);
    if (!Module.audioContext) {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return 0;
        Module.audioContext = new Context({latencyHint: "playback"});
    }
    return 1;
});
// clang-format on

// Plays `count` 16-bit samples of `channels` channels at `rate` now, in
// place of what plays on `device`; ended(device, serial) follows its end.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebPlay, (int device, int serial, const short* samples, int count, int channels,
                      int rate, int trace, int frame), {
    var context = Module.audioContext;
    var players = Module.veldrinPlayers = Module.veldrinPlayers || {};
    if (players[device]) {
        players[device].onended = null;
        players[device].stop();
    }
    var frames = Math.floor(count / channels);
    var pcm = HEAP16.subarray(samples >> 1, (samples >> 1) + frames * channels);
    if (trace) {
        // A copy of the first channel, turned into a plain array when read.
        var first = channels == 1 ? pcm.slice() : pcm.filter(function(v, i) { return i % channels == 0; });
        (Module.veldrinTrace = Module.veldrinTrace || []).push(["s", frame, rate, first]);
    }
    if (frames == 0) {
        delete players[device];
        return;
    }
    // Web Audio's buffers hold 3000 samples a second and more: a lower rate
    // plays each sample that many times over, which sounds the same.
    var repeat = Math.ceil(3000 / rate);
    var buffer = context.createBuffer(channels, frames * repeat, rate * repeat);
    for (var c = 0; c < channels; ++c) {
        var out = buffer.getChannelData(c);
        for (var i = 0; i < frames; ++i) {
            var v = pcm[i * channels + c] / 32768;
            for (var r = 0; r < repeat; ++r) out[i * repeat + r] = v;
        }
    }
    var source = context.createBufferSource();
    source.buffer = buffer;
    // Through the page's volume, where it has one.
    source.connect(Module.veldrinOutput || context.destination);
    source.onended = function() {
        if (players[device] !== source) return;
        delete players[device];
        if (!Module.veldrinAbandoned) Module._WebSoundEnded(device, serial);
    };
    players[device] = source;
    source.start();
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebStop, (int device), {
    var players = Module.veldrinPlayers || {};
    if (players[device]) {
        players[device].onended = null;
        players[device].stop();
        delete players[device];
    }
});
// clang-format on

namespace web {
namespace {

using common::WaveDevice;

struct WebDevice {
    int index = 0;
    int serial = 0;          // of the write now playing
    std::vector<short> pcm;  // that write's samples, as 16 bits
};

int devicesOpened = 0;

WebDevice* Web(WaveDevice* d) { return (WebDevice*)d->backend; }

MMRESULT Open(WaveDevice* d, bool query) {
    // Past the highest rate of Web Audio's buffers there is no device.
    if (d->format.nSamplesPerSec > 768000) return MMSYSERR_NODRIVER;
    if (!WebAudioReady(query ? 0 : (int)d->format.nSamplesPerSec)) return MMSYSERR_NODRIVER;
    if (!query) {
        auto* w = new WebDevice;
        w->index = devicesOpened++;
        d->backend = w;
    }
    return MMSYSERR_NOERROR;
}

void Written(WaveDevice* d, WAVEHDR* header) {
    WebDevice* w = Web(d);
    // What was written before is cut off by this one.
    while (d->queue.size() > 1) {
        WAVEHDR* done = common::GiveBackFront(d);
        if (d->window)
            common::PostMessageTo(d->window, MM_WOM_DONE, (WPARAM)d->handle, (LPARAM)done);
    }
    const uint8_t* bytes = (const uint8_t*)header->lpData;
    DWORD length = header->dwBufferLength;
    if (d->format.wBitsPerSample == 16) {
        w->pcm.assign((const short*)bytes, (const short*)bytes + length / 2);
    } else {
        w->pcm.resize(length);
        for (DWORD i = 0; i < length; ++i) w->pcm[i] = (short)((bytes[i] - 128) * 256);
    }
    ++w->serial;
    WebPlay(w->index, w->serial, w->pcm.data(), (int)w->pcm.size(), d->format.nChannels,
            (int)d->format.nSamplesPerSec, kWebTrace, FramesCopied());
}

void Stopped(WaveDevice* d) { WebStop(Web(d)->index); }

void Notify(WaveDevice* d, UINT message, WAVEHDR* header) {
    common::PostMessageTo(d->window, message, (WPARAM)d->handle, (LPARAM)header);
}

const common::WaveOutHooks kWebWaveOutHooks = {
    .open = Open, .written = Written, .stopped = Stopped, .notify = Notify};
const common::Install installed({.waveOut = &kWebWaveOutHooks});

WaveDevice* ended = nullptr;
int endedIndex = -1;
int endedSerial = 0;

void GiveBackIfEnded(WaveDevice* d) {
    WebDevice* w = Web(d);
    if (!w || w->index != endedIndex || w->serial != endedSerial || d->queue.empty()) return;
    ended = d;
}

void StopOne(WaveDevice* d) {
    if (Web(d)) WebStop(Web(d)->index);
}

}  // namespace

void StopAllSound() { common::ForEachWaveDevice(StopOne); }

}  // namespace web

using namespace web;

// The page: the buffer of that write has played to its end.
extern "C" EMSCRIPTEN_KEEPALIVE void WebSoundEnded(int device, int serial) {
    ended = nullptr;
    endedIndex = device;
    endedSerial = serial;
    common::ForEachWaveDevice(GiveBackIfEnded);
    if (!ended) return;
    WAVEHDR* done = common::GiveBackFront(ended);
    if (ended->window) {
        common::PostMessageTo(ended->window, MM_WOM_DONE, (WPARAM)ended->handle, (LPARAM)done);
    }
}
