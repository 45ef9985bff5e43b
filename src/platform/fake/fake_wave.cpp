// Wave-out calls of the double: recorded as they arrive, and failing on
// demand. The headers' states are the shared wave-out's.
#include "platform/fake/fake_wave.h"

#include "platform/common/backend.h"
#include "platform/common/wave_out.h"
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

static void ResetWave() {
    waveCalls.clear();
    submissions.clear();
    failures.clear();
}

void FailWave(const std::string& op, int occurrence, bool andLater, MMRESULT code) {
    failures.push_back({op, occurrence, andLater, code});
}

std::vector<std::string> WaveOps() {
    std::vector<std::string> ops;
    for (auto& c : waveCalls) ops.push_back(c.op);
    return ops;
}

// Records the call and returns the failure code planned for it, if any.
static MMRESULT Arrive(const common::WaveCallInfo& info) {
    calls.push_back(info.name);
    WaveCall call;
    call.op = info.op;
    call.waveOut = info.waveOut;
    call.deviceId = info.deviceId;
    if (info.format) call.format = *info.format;
    call.callback = info.callback;
    call.instance = info.instance;
    call.flags = info.flags;
    call.header = info.header;
    call.headerSize = info.headerSize;
    if (call.header) call.headerSeen = *call.header;
    int seen = 0;
    for (auto& c : waveCalls) seen += c.op == call.op;
    for (auto& f : failures) {
        if (f.op == call.op && (seen == f.occurrence || (f.andLater && seen > f.occurrence)))
            call.result = f.code;
    }
    waveCalls.push_back(call);
    // A failing reset still stops the device: what fails is its report, so a
    // test sees the player ignore the result rather than a header kept queued.
    common::WaveDevice* d = common::WaveDeviceOf(info.waveOut);
    if (call.result != 0 && call.op == "reset" && d) {
        while (!d->queue.empty()) common::GiveBackFront(d);
    }
    return call.result;
}

static void Result(MMRESULT result) { waveCalls.back().result = result; }

static void Written(common::WaveDevice*, WAVEHDR* header) {
    const uint8_t* bytes = (const uint8_t*)header->lpData;
    submissions.push_back(
        {header->lpData, header->dwBufferLength, {bytes, bytes + header->dwBufferLength}});
}

static const common::WaveOutHooks kFakeWaveOutHooks = {
    .arrive = Arrive, .result = Result, .written = Written};
static const common::Install installed({.waveOut = &kFakeWaveOutHooks, .reset = ResetWave});

}  // namespace fake
