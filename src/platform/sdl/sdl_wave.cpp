// Wave-out over SDL2 audio. Each open handle is an SDL device whose callback
// plays the written headers in order and gives each back when it has played
// through or when the device is reset; silence when nothing is written.
#include "platform/sdl/sdl_wave.h"

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

struct WaveDevice {
    SDL_AudioDeviceID id = 0;
    HWND window = nullptr;  // where notifications go, if anywhere
    Uint8 silence = 0;
    int frameBytes = 1;          // bytes of one sample frame
    Uint64 played = 0;           // sample frames handed to the device; under the lock
    // Under the device lock.
    std::deque<WAVEHDR*> queue;  // written, not yet given back; the front plays
    DWORD position = 0;          // bytes of the front header already played
    Uint64 writtenAt = 0;        // counter when the last write was accepted
    Uint64 startedAt = 0;        // counter when it first reached the device
    WAVEHDR* timed = nullptr;    // the header those two belong to
};

std::mutex devicesLock;
std::vector<WaveDevice*> devices;  // handles are never closed

WaveDevice* DeviceOf(HWAVEOUT waveOut) {
    std::lock_guard<std::mutex> lock(devicesLock);
    auto* d = (WaveDevice*)waveOut;
    return std::find(devices.begin(), devices.end(), d) != devices.end() ? d : nullptr;
}

void Notify(WaveDevice* d, UINT message, WAVEHDR* header) {
    if (d->window) SdlPostMessage(d->window, message, (WPARAM)d, (LPARAM)header);
}

// Gives a header back to the program as done. Under the device lock.
void GiveBack(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
}

void SDLCALL Fill(void* userdata, Uint8* stream, int len) {
    auto* d = (WaveDevice*)userdata;
    d->played += (Uint64)(len / d->frameBytes);
    while (len > 0 && !d->queue.empty()) {
        WAVEHDR* header = d->queue.front();
        if (d->position == 0 && header == d->timed && d->startedAt == 0)
            d->startedAt = SDL_GetPerformanceCounter();
        DWORD left = header->dwBufferLength - d->position;
        int n = (int)std::min<DWORD>(left, (DWORD)len);
        memcpy(stream, header->lpData + d->position, (size_t)n);
        stream += n;
        len -= n;
        d->position += (DWORD)n;
        if (d->position >= header->dwBufferLength) {
            d->queue.pop_front();
            d->position = 0;
            GiveBack(header);
            Notify(d, MM_WOM_DONE, header);
        }
    }
    if (len > 0) memset(stream, d->silence, (size_t)len);
}

// The SDL format for a wave format, or false if it is not one we play.
bool SpecOf(LPCWAVEFORMATEX f, SDL_AudioSpec* spec) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
    if (f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) return false;
    SDL_zerop(spec);
    spec->freq = (int)f->nSamplesPerSec;
    spec->format = f->wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    spec->channels = (Uint8)f->nChannels;
    spec->samples = (Uint16)SdlWaveDeviceSamples(f->nSamplesPerSec);
    spec->callback = Fill;
    return true;
}

MMRESULT HeaderCheck(WaveDevice* d, LPWAVEHDR header, UINT size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

// A device opened by a format query, kept for the open that follows it.
WaveDevice* spare = nullptr;
SDL_AudioSpec spareSpec;

bool SameSpec(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
    return a.freq == b.freq && a.format == b.format && a.channels == b.channels &&
           a.samples == b.samples;
}

WaveDevice* TakeSpare(const SDL_AudioSpec& want) {
    std::lock_guard<std::mutex> lock(devicesLock);
    if (!spare || !SameSpec(spareSpec, want)) return nullptr;
    WaveDevice* d = spare;
    spare = nullptr;
    return d;
}

void KeepSpare(WaveDevice* d, const SDL_AudioSpec& spec) {
    WaveDevice* old;
    {
        std::lock_guard<std::mutex> lock(devicesLock);
        old = spare;
        spare = d;
        spareSpec = spec;
    }
    if (old) {
        SDL_CloseAudioDevice(old->id);
        delete old;
    }
}

}  // namespace

int SdlWaveDeviceSamples(DWORD rate) {
    // A restart is heard at the next device period, so keep the period near
    // 10 ms: the largest power of two that lasts at most 12 ms.
    int samples = 64;
    while ((DWORD)(samples * 2) * 1000 <= rate * 12) samples *= 2;
    return samples;
}

double SdlWaveStartDelay(HWAVEOUT waveOut) {
    WaveDevice* d = DeviceOf(waveOut);
    if (!d) return -1;
    SDL_LockAudioDevice(d->id);
    double delay = d->startedAt == 0 ? -1
                                     : (double)(d->startedAt - d->writtenAt) /
                                           (double)SDL_GetPerformanceFrequency();
    SDL_UnlockAudioDevice(d->id);
    return delay;
}

Uint64 SdlWavePlayed(HWAVEOUT waveOut) {
    WaveDevice* d = DeviceOf(waveOut);
    if (!d) return 0;
    SDL_LockAudioDevice(d->id);
    Uint64 played = d->played;
    SDL_UnlockAudioDevice(d->id);
    return played;
}

MMRESULT waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags) {
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (flags & ~(DWORD)(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_ERROR;
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!query && !waveOut) return MMSYSERR_ERROR;
    SDL_AudioSpec want;
    if (!SpecOf(format, &want)) return WAVERR_BADFORMAT;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;

    WaveDevice* d = TakeSpare(want);
    if (!d) {
        d = new WaveDevice;
        d->silence = want.format == AUDIO_U8 ? 0x80 : 0;
        d->frameBytes = want.channels * (want.format == AUDIO_U8 ? 1 : 2);
        want.userdata = d;
        // No changes allowed: SDL converts to whatever the hardware takes, so
        // the callback always sees the stream's own format.
        d->id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (d->id == 0) {
            delete d;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return MMSYSERR_NODRIVER;
        }
    }
    if (query) {
        // A query only asks whether a device can be opened for the format.
        // The device stays, paused and silent, for the open that follows:
        // closing one waits for its thread, which would delay the first frame.
        KeepSpare(d, want);
        return MMSYSERR_NOERROR;
    }
    if (flags & CALLBACK_WINDOW) d->window = (HWND)callback;
    {
        std::lock_guard<std::mutex> lock(devicesLock);
        devices.push_back(d);
    }
    *waveOut = (HWAVEOUT)d;
    SDL_PauseAudioDevice(d->id, 0);
    Notify(d, MM_WOM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    WaveDevice* d = DeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return r;
    SDL_LockAudioDevice(d->id);
    header->dwFlags |= WHDR_PREPARED;
    SDL_UnlockAudioDevice(d->id);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    WaveDevice* d = DeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return r;
    MMRESULT result = MMSYSERR_NOERROR;
    SDL_LockAudioDevice(d->id);
    if (header->dwFlags & WHDR_INQUEUE)
        result = WAVERR_STILLPLAYING;
    else
        header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    SDL_UnlockAudioDevice(d->id);
    return result;
}

MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    WaveDevice* d = DeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return r;
    MMRESULT result = MMSYSERR_NOERROR;
    SDL_LockAudioDevice(d->id);
    if (!(header->dwFlags & WHDR_PREPARED)) {
        result = WAVERR_UNPREPARED;
    } else if (header->dwFlags & WHDR_INQUEUE) {
        result = WAVERR_STILLPLAYING;
    } else {
        header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
        if (d->queue.empty()) d->position = 0;
        d->queue.push_back(header);
        d->timed = header;
        d->writtenAt = SDL_GetPerformanceCounter();
        d->startedAt = 0;
    }
    SDL_UnlockAudioDevice(d->id);
    return result;
}

MMRESULT waveOutReset(HWAVEOUT waveOut) {
    WaveDevice* d = DeviceOf(waveOut);
    if (!d) return MMSYSERR_INVALHANDLE;
    // The callback sees an empty queue from its next period on.
    SDL_LockAudioDevice(d->id);
    std::deque<WAVEHDR*> stopped;
    stopped.swap(d->queue);
    d->position = 0;
    for (WAVEHDR* header : stopped) GiveBack(header);
    SDL_UnlockAudioDevice(d->id);
    for (WAVEHDR* header : stopped) Notify(d, MM_WOM_DONE, header);
    return MMSYSERR_NOERROR;
}

void SdlWaveStopAll() {
    std::lock_guard<std::mutex> lock(devicesLock);
    // Pausing waits for a running callback and closes nothing, so a wave-out
    // call still under way on another thread finds its device intact.
    for (WaveDevice* d : devices) SDL_PauseAudioDevice(d->id, 1);
}
