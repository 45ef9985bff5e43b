// Wave-out over SDL2 audio. Each open handle is an SDL device whose callback
// plays the written headers in order and gives each back when it has played
// through; silence when nothing is written. The calls themselves and the
// headers' states are the shared wave-out's.
#include "platform/sdl/sdl_wave.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/clock.h"
#include "platform/common/messages.h"
#include "platform/common/wave_out.h"
#include "platform/sdl/sdl_internal.h"

namespace {

using common::WaveDevice;

struct SdlDevice {
    SDL_AudioDeviceID id = 0;
    WaveDevice* owner = nullptr;  // null while it is the spare
    SDL_AudioSpec spec;
    Uint8 silence = 0;
    int frameBytes = 1;  // bytes of one sample frame
    // Under the device lock.
    Uint64 played = 0;         // sample frames handed to the device
    DWORD position = 0;        // bytes of the front header already played
    Uint64 writtenAt = 0;      // counter when the last write was accepted
    Uint64 startedAt = 0;      // counter when it first reached the device
    WAVEHDR* timed = nullptr;  // the header those two belong to
    DWORD writtenMs = 0;       // the player's clock at the last write
};

SdlDevice* Sdl(WaveDevice* d) { return (SdlDevice*)d->backend; }

// A user's pause and fast forward: paused, the devices play silence and keep
// their place in the buffer; muted, they play on but are not heard. A mute
// that was lifted ends with the next buffer written.
std::atomic<bool> paused{false};
std::atomic<bool> muted{false};
std::atomic<bool> unmuteOnWrite{false};
// While the player runs ahead to a seek's target: silence, and the queue
// holds its place.
std::atomic<bool> held{false};
std::atomic<DWORD> goOnMs{0};
// The user's volume in hundredths; muted by the user.
std::atomic<int> volume{100};
std::atomic<bool> userMuted{false};

void Scale(Uint8* stream, int len, int percent) {
    auto* samples = (Sint16*)stream;
    for (int i = 0; i < len / 2; ++i) samples[i] = (Sint16)(samples[i] * percent / 100);
}

void SDLCALL Fill(void* userdata, Uint8* stream, int len) {
    auto* s = (SdlDevice*)userdata;
    s->played += (Uint64)(len / s->frameBytes);
    if (paused || held) {
        memset(stream, s->silence, (size_t)len);
        return;
    }
    int percent = userMuted ? 0 : volume.load();
    bool mute = muted || percent == 0;
    Uint8* start = stream;
    int total = len;
    WaveDevice* d = s->owner;
    while (d && len > 0 && !d->queue.empty()) {
        WAVEHDR* header = d->queue.front();
        if (s->position == 0 && header == s->timed && s->startedAt == 0)
            s->startedAt = SDL_GetPerformanceCounter();
        DWORD left = header->dwBufferLength - s->position;
        int n = (int)std::min<DWORD>(left, (DWORD)len);
        memcpy(stream, header->lpData + s->position, (size_t)n);
        stream += n;
        len -= n;
        s->position += (DWORD)n;
        if (s->position >= header->dwBufferLength) {
            s->position = 0;
            WAVEHDR* done = common::GiveBackFront(d);
            if (d->window)
                common::PostMessageTo(d->window, MM_WOM_DONE, (WPARAM)d->handle, (LPARAM)done);
        }
    }
    if (len > 0) memset(stream, s->silence, (size_t)len);
    if (mute) {
        memset(start, s->silence, (size_t)total);
    } else if (percent != 100 && s->spec.format == AUDIO_S16LSB) {
        Scale(start, total, percent);
    }
}

void SpecOf(const WAVEFORMATEX& f, SDL_AudioSpec* spec) {
    SDL_zerop(spec);
    spec->freq = (int)f.nSamplesPerSec;
    spec->format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    spec->channels = (Uint8)f.nChannels;
    spec->samples = (Uint16)SdlWaveDeviceSamples(f.nSamplesPerSec);
    spec->callback = Fill;
}

// A device opened by a format query, kept for the open that follows it.
std::mutex spareLock;
SdlDevice* spare = nullptr;

bool SameSpec(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
    return a.freq == b.freq && a.format == b.format && a.channels == b.channels &&
           a.samples == b.samples;
}

// The spare when it has the format; one of another format is closed first,
// since some drivers (SDL's dummy one) open a single device at a time and
// would refuse the new one while it stays open.
SdlDevice* TakeSpare(const SDL_AudioSpec& want) {
    SdlDevice* s;
    {
        std::lock_guard<std::mutex> lock(spareLock);
        s = spare;
        spare = nullptr;
    }
    if (!s || SameSpec(s->spec, want)) return s;
    SDL_CloseAudioDevice(s->id);
    delete s;
    return nullptr;
}

void KeepSpare(SdlDevice* s) {
    SdlDevice* old;
    {
        std::lock_guard<std::mutex> lock(spareLock);
        old = spare;
        spare = s;
    }
    if (old) {
        SDL_CloseAudioDevice(old->id);
        delete old;
    }
}

MMRESULT Open(WaveDevice* d, bool query) {
    SDL_AudioSpec want;
    SpecOf(d->format, &want);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;
    SdlDevice* s = TakeSpare(want);
    if (!s) {
        s = new SdlDevice;
        s->spec = want;
        s->silence = want.format == AUDIO_U8 ? 0x80 : 0;
        s->frameBytes = want.channels * (want.format == AUDIO_U8 ? 1 : 2);
        want.userdata = s;
        // No changes allowed: SDL converts to whatever the hardware takes, so
        // the callback always sees the stream's own format.
        s->id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (s->id == 0) {
            delete s;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return MMSYSERR_NODRIVER;
        }
    }
    if (query) {
        // A query only asks whether a device can be opened for the format.
        // The device stays, paused and silent, for the open that follows:
        // closing one waits for its thread, which would delay the first frame.
        KeepSpare(s);
        return MMSYSERR_NOERROR;
    }
    SDL_LockAudioDevice(s->id);
    s->owner = d;
    SDL_UnlockAudioDevice(s->id);
    d->backend = s;
    SDL_PauseAudioDevice(s->id, 0);
    return MMSYSERR_NOERROR;
}

void Lock(WaveDevice* d) {
    if (Sdl(d)) SDL_LockAudioDevice(Sdl(d)->id);
}
void Unlock(WaveDevice* d) {
    if (Sdl(d)) SDL_UnlockAudioDevice(Sdl(d)->id);
}

void Written(WaveDevice* d, WAVEHDR* header) {
    SdlDevice* s = Sdl(d);
    if (!s) return;
    if (d->queue.size() == 1) s->position = 0;
    s->timed = header;
    s->writtenAt = SDL_GetPerformanceCounter();
    s->startedAt = 0;
    s->writtenMs = common::PeekPlayerClock();
    SdlTraceWave(header);
    if (unmuteOnWrite.exchange(false)) muted = false;
}

// The callback sees an empty queue from its next period on. A write whose
// first sample never reached the device (its thread was held up, or it was
// paused) is noted in the trace, so that a test knows that chunk went unheard.
void Stopped(WaveDevice* d) {
    SdlDevice* s = Sdl(d);
    if (!s) return;
    s->position = 0;
    if (s->timed && s->startedAt == 0) SdlTraceNote(common::PeekPlayerClock(), "unstarted");
    s->timed = nullptr;
}

void Notify(WaveDevice* d, UINT message, WAVEHDR* header) {
    common::PostMessageTo(d->window, message, (WPARAM)d->handle, (LPARAM)header);
}

const common::WaveOutHooks kSdlWaveOutHooks = {.open = Open,
                                               .lock = Lock,
                                               .unlock = Unlock,
                                               .written = Written,
                                               .stopped = Stopped,
                                               .notify = Notify};
const common::Install installed({.waveOut = &kSdlWaveOutHooks});

}  // namespace

int SdlWaveDeviceSamples(DWORD rate) {
    // A restart is heard at the next device period, so keep the period near
    // 10 ms: the largest power of two that lasts at most 12 ms.
    int samples = 64;
    while ((DWORD)(samples * 2) * 1000 <= rate * 12) samples *= 2;
    return samples;
}

double SdlWaveStartDelay(HWAVEOUT waveOut) {
    WaveDevice* d = common::WaveDeviceOf(waveOut);
    if (!d) return -1;
    SdlDevice* s = Sdl(d);
    SDL_LockAudioDevice(s->id);
    double delay = s->startedAt == 0 ? -1
                                     : (double)(s->startedAt - s->writtenAt) /
                                           (double)SDL_GetPerformanceFrequency();
    SDL_UnlockAudioDevice(s->id);
    return delay;
}

Uint64 SdlWavePlayed(HWAVEOUT waveOut) {
    WaveDevice* d = common::WaveDeviceOf(waveOut);
    if (!d) return 0;
    SdlDevice* s = Sdl(d);
    SDL_LockAudioDevice(s->id);
    Uint64 played = s->played;
    SDL_UnlockAudioDevice(s->id);
    return played;
}

// Each period reads the state once, so none is half paused.
void SdlWavePause(bool pause) { paused = pause; }

void SdlWaveMute(bool mute) {
    if (mute) {
        unmuteOnWrite = false;
        muted = true;
    } else {
        unmuteOnWrite = true;
    }
}

void SdlWaveStopAll() {
    // Pausing waits for a running callback and closes nothing, so a wave-out
    // call still under way on another thread finds its device intact.
    common::ForEachWaveDevice([](WaveDevice* d) {
        if (Sdl(d)) SDL_PauseAudioDevice(Sdl(d)->id, 1);
    });
}

void SdlWaveHold() { held = true; }

void SdlWaveGoOnAt(DWORD reachedMs) {
    goOnMs = reachedMs;
    common::ForEachWaveDevice([](WaveDevice* d) {
        SdlDevice* s = Sdl(d);
        if (!s) return;
        SDL_LockAudioDevice(s->id);
        // Where a listener would be in the last buffer written: its first
        // sample sounds at the sample of its write's millisecond.
        Uint64 rate = (Uint64)s->spec.freq;
        Uint64 now = (Uint64)goOnMs.load() * rate / 1000, from = (Uint64)s->writtenMs * rate / 1000;
        Uint64 into = now > from ? (now - from) * (Uint64)s->frameBytes : 0;
        WAVEHDR* playing = d->queue.empty() ? nullptr : d->queue.back();
        if (playing && d->queue.size() == 1)
            s->position = (DWORD)std::min<Uint64>(into, playing->dwBufferLength);
        SDL_UnlockAudioDevice(s->id);
    });
    held = false;
}

void SdlWaveDetachAll() {
    common::ForEachWaveDevice([](WaveDevice* d) {
        SdlDevice* s = Sdl(d);
        if (!s) return;
        SDL_LockAudioDevice(s->id);
        for (WAVEHDR* header : d->queue) header->dwFlags &= ~(DWORD)WHDR_INQUEUE;
        d->queue.clear();
        s->owner = nullptr;
        s->position = 0;
        s->timed = nullptr;
        d->backend = nullptr;
        SDL_UnlockAudioDevice(s->id);
        // The next open of the same format takes it again: the device's
        // count of samples goes on, and nothing waits for its thread.
        KeepSpare(s);
    });
}

void SdlWaveSetVolume(int percent) { volume = percent < 0 ? 0 : percent > 100 ? 100 : percent; }
int SdlWaveVolume() { return volume; }
void SdlWaveSetMuted(bool on) { userMuted = on; }
bool SdlWaveMuted() { return userMuted; }
