// Wave-out of the capture backend: no device, every accepted write goes to
// the run's sound handler with the virtual time at which it would start to
// play. Each write replaces what played before, as the player's restart of a
// real device does.
#include <memory>
#include <vector>

#include "platform/capture/capture_internal.h"

namespace capture {
namespace {

struct WaveDevice {
    WAVEFORMATEX format;
};

// Handles are never closed; they go at a reset.
std::vector<std::unique_ptr<WaveDevice>> devices;
uint32_t openedRate = 0;

WaveDevice* DeviceOf(HWAVEOUT waveOut) {
    for (auto& d : devices) {
        if ((HWAVEOUT)d.get() == waveOut) return d.get();
    }
    return nullptr;
}

bool Playable(LPCWAVEFORMATEX f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

MMRESULT HeaderCheck(WaveDevice* d, LPWAVEHDR header, UINT size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

}  // namespace

uint32_t OpenedSampleRate() { return openedRate; }

void ResetWave() {
    devices.clear();
    openedRate = 0;
}

}  // namespace capture

using namespace capture;

MMRESULT waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR,
                     DWORD_PTR, DWORD flags) {
    Activity();
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (flags & ~(DWORD)(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_ERROR;
    if (!Playable(format)) return WAVERR_BADFORMAT;
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!waveOut) return MMSYSERR_ERROR;
    // Notifications would only meet the default handling: none are sent.
    devices.push_back(std::make_unique<WaveDevice>(WaveDevice{*format}));
    WaveDevice* d = devices.back().get();
    openedRate = format->nSamplesPerSec;
    *waveOut = (HWAVEOUT)d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    Activity();
    MMRESULT check = HeaderCheck(DeviceOf(waveOut), header, size);
    if (check != MMSYSERR_NOERROR) return check;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    Activity();
    MMRESULT check = HeaderCheck(DeviceOf(waveOut), header, size);
    if (check != MMSYSERR_NOERROR) return check;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    Activity();
    WaveDevice* d = DeviceOf(waveOut);
    MMRESULT check = HeaderCheck(d, header, size);
    if (check != MMSYSERR_NOERROR) return check;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // The buffer is taken as it is now and counts as played at once: the
    // header is free again for the next write, with no time passing.
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    Submission submission{NowMs(), &d->format, (const uint8_t*)header->lpData,
                          header->dwBufferLength};
    if (CurrentHandlers().sound) CurrentHandlers().sound(submission);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT waveOut) {
    Activity();
    // The player writes again at the same moment: the next submission is
    // what stops this one.
    return DeviceOf(waveOut) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
