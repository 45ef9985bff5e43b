// Wave-out part of the recording double.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// One wave-out call as it arrived. `op` is "query", "open", "prepare",
// "unprepare", "write" or "reset".
struct WaveCall {
    std::string op;
    HWAVEOUT waveOut = nullptr;
    // Opens only.
    UINT deviceId = 0;
    WAVEFORMATEX format = {};
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    DWORD flags = 0;
    // Header calls: the address passed, the size, and the header's fields as
    // they were on entry. A reset: the header it gives back, if one was
    // playing, and its fields before the reset.
    WAVEHDR* header = nullptr;
    UINT headerSize = 0;
    WAVEHDR headerSeen = {};
    MMRESULT result = 0;
};
extern std::vector<WaveCall> waveCalls;

// Every accepted waveOutWrite: the buffer handed over and its bytes at that
// moment.
struct WaveSubmission {
    const void* buffer;
    DWORD length;
    std::vector<uint8_t> bytes;
};
extern std::vector<WaveSubmission> submissions;

// The device handle that a successful open stores.
extern const HWAVEOUT kFakeWaveOut;

// Makes one call of an op fail with the code: the occurrence-th one (0 for
// the first), counted from the reset of the double, or every one from it on
// when `andLater` is set.
void FailWave(const std::string& op, int occurrence = 0, bool andLater = false,
              MMRESULT code = MMSYSERR_ERROR);

// The ops of waveCalls in order, for comparing sequences.
std::vector<std::string> WaveOps();

}  // namespace fake
