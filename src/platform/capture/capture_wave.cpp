// Wave-out of the capture backend: no device, every accepted write goes to
// the run's sound handler with the virtual time at which it would start to
// play. Each write replaces what played before, as the player's restart of a
// real device does.
#include "platform/capture/capture_internal.h"
#include "platform/common/wave_out.h"

namespace capture {
namespace {

using common::WaveDevice;

uint32_t openedRate = 0;

MMRESULT Arrive(const common::WaveCallInfo&) {
    Activity();
    return MMSYSERR_NOERROR;
}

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

const common::WaveOutHooks kCaptureWaveOutHooks = {
    Arrive, nullptr, Open, nullptr, nullptr, Written, nullptr, nullptr};
const bool hooked = (common::waveOutHooks = kCaptureWaveOutHooks, true);

}  // namespace

uint32_t OpenedSampleRate() { return openedRate; }

void ResetWave() {
    common::ReleaseWaveDevices(nullptr);
    openedRate = 0;
}

}  // namespace capture
