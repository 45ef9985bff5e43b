// Wave-out of the capture backend: no device, every accepted write goes to
// the run's sound handler with the virtual time at which it would start to
// play. Each write replaces what played before, as the player's restart of a
// real device does.
#include "platform/capture/capture_internal.h"
#include "platform/common/backend.h"
#include "platform/common/wave_out.h"

namespace capture {
namespace {

using common::WaveDevice;

uint32_t openedRate = 0;

// Notifications would only meet the default handling: none are sent.
MMRESULT Open(WaveDevice* d, bool query) {
    if (!query) openedRate = d->format.nSamplesPerSec;
    return MMSYSERR_NOERROR;
}

void Written(WaveDevice* d, WAVEHDR* header) {
    // The buffer is taken as it is now and counts as played at once: the
    // header is free again for the next write, with no time passing.
    common::GiveBackFront(d);
    Submission submission{NowMs(), &d->format, (const uint8_t*)header->lpData,
                          header->dwBufferLength};
    if (CurrentHandlers().sound) CurrentHandlers().sound(submission);
}

void Reset() { openedRate = 0; }

const common::WaveOutHooks kCaptureWaveOutHooks = {.open = Open, .written = Written};
const common::Install installed({.waveOut = &kCaptureWaveOutHooks, .reset = Reset});

}  // namespace

uint32_t OpenedSampleRate() { return openedRate; }

}  // namespace capture
