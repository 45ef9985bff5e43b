// Wave-out calls of the double: recorded, with the header flags a real device
// keeps, and failing on demand.
#include "platform/fake/fake_wave.h"

#include "platform/fake/fake.h"

namespace fake {

std::vector<WaveCall> waveCalls;
std::vector<WaveSubmission> submissions;
const HWAVEOUT kFakeWaveOut = (HWAVEOUT)(UINT_PTR)0x3000;

struct Failure {
    std::string op;
    int occurrence;
    bool andLater;
    MMRESULT code;
};
static std::vector<Failure> failures;
// The header last written and not yet given back by a reset.
static WAVEHDR* playing;

static void ResetWave() {
    waveCalls.clear();
    submissions.clear();
    failures.clear();
    playing = nullptr;
}
static const bool registered = (RegisterReset(ResetWave), true);

void FailWave(const std::string& op, int occurrence, bool andLater, MMRESULT code) {
    failures.push_back({op, occurrence, andLater, code});
}

std::vector<std::string> WaveOps() {
    std::vector<std::string> ops;
    for (auto& c : waveCalls) ops.push_back(c.op);
    return ops;
}

// Records the call and returns the failure code planned for it, if any.
static MMRESULT Arrive(WaveCall call, const char* name) {
    calls.push_back(name);
    int seen = 0;
    for (auto& c : waveCalls) seen += c.op == call.op;
    if (call.header) call.headerSeen = *call.header;
    for (auto& f : failures) {
        if (f.op == call.op && (seen == f.occurrence || (f.andLater && seen > f.occurrence)))
            call.result = f.code;
    }
    waveCalls.push_back(call);
    return call.result;
}

static MMRESULT HeaderCall(const char* op, const char* name, HWAVEOUT waveOut, LPWAVEHDR header,
                           UINT size) {
    WaveCall call;
    call.op = op;
    call.waveOut = waveOut;
    call.header = header;
    call.headerSize = size;
    MMRESULT result = Arrive(call, name);
    if (result != 0) return result;
    if (waveOut != kFakeWaveOut) return waveCalls.back().result = MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR))
        return waveCalls.back().result = MMSYSERR_ERROR;
    return 0;
}

}  // namespace fake

using namespace fake;

MMRESULT waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    WaveCall call;
    call.op = (flags & WAVE_FORMAT_QUERY) ? "query" : "open";
    call.deviceId = deviceId;
    if (format) call.format = *format;
    call.callback = callback;
    call.instance = instance;
    call.flags = flags;
    MMRESULT result = Arrive(call, "waveOutOpen");
    // A query opens nothing and leaves the handle alone.
    if (result == 0 && !(flags & WAVE_FORMAT_QUERY)) *waveOut = kFakeWaveOut;
    return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    MMRESULT result = HeaderCall("prepare", "waveOutPrepareHeader", waveOut, header, size);
    if (result == 0) header->dwFlags |= WHDR_PREPARED;
    return result;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    MMRESULT result = HeaderCall("unprepare", "waveOutUnprepareHeader", waveOut, header, size);
    if (result == 0) header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return result;
}

MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    MMRESULT result = HeaderCall("write", "waveOutWrite", waveOut, header, size);
    if (result != 0) return result;
    if (!(header->dwFlags & WHDR_PREPARED)) return waveCalls.back().result = WAVERR_UNPREPARED;
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
    playing = header;
    const uint8_t* bytes = (const uint8_t*)header->lpData;
    submissions.push_back(
        {header->lpData, header->dwBufferLength, {bytes, bytes + header->dwBufferLength}});
    return 0;
}

MMRESULT waveOutReset(HWAVEOUT waveOut) {
    WaveCall call;
    call.op = "reset";
    call.waveOut = waveOut;
    call.header = playing;
    MMRESULT result = Arrive(call, "waveOutReset");
    if (result != 0) return result;
    if (waveOut != kFakeWaveOut) return waveCalls.back().result = MMSYSERR_INVALHANDLE;
    // The device gives the header back as played.
    if (playing) playing->dwFlags = (playing->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    playing = nullptr;
    return 0;
}
