// Wave-out off Windows: the handles, the checks and error codes of every
// call, and the states a header goes through (prepared, in the queue, done),
// decided here for every backend. A backend supplies what its device does
// with a written buffer through WaveOutHooks.
#pragma once

#include <deque>

#include "platform/platform.h"

namespace common {

struct WaveDevice {
    HWAVEOUT handle;
    WAVEFORMATEX format;
    HWND window;                 // where notifications go, if anywhere
    std::deque<WAVEHDR*> queue;  // written, not yet given back; the front plays
    void* backend;               // the backend's own data
};

// One wave-out call as it arrives, before it is checked.
struct WaveCallInfo {
    const char* op;    // "query", "open", "prepare", "unprepare", "write", "reset"
    const char* name;  // the function's name
    HWAVEOUT waveOut;
    UINT deviceId;
    LPCWAVEFORMATEX format;
    DWORD_PTR callback;
    DWORD_PTR instance;
    DWORD flags;
    WAVEHDR* header;  // a reset: the header last written and still queued, if any
    UINT headerSize;
};

struct WaveOutHooks {
    // Before any check; a nonzero result fails the call with it.
    MMRESULT (*arrive)(const WaveCallInfo& call) = nullptr;
    // The call's result, after the arrival let it through.
    void (*result)(MMRESULT result) = nullptr;
    // Opens the device for d->format (a query only asks whether one would
    // open; d is then thrown away). A nonzero result fails the open.
    MMRESULT (*open)(WaveDevice* d, bool query) = nullptr;
    // Around every change of a device's queue or of its headers' flags,
    // for a device that plays them on a thread of its own.
    void (*lock)(WaveDevice* d) = nullptr;
    void (*unlock)(WaveDevice* d) = nullptr;
    // A header has joined the back of the queue (under the lock).
    void (*written)(WaveDevice* d, WAVEHDR* header) = nullptr;
    // The queue was emptied by a reset (under the lock): start afresh.
    void (*stopped)(WaveDevice* d) = nullptr;
    // A notification for the device's window, outside the lock.
    void (*notify)(WaveDevice* d, UINT message, WAVEHDR* header) = nullptr;
};

// The backend's hooks; null ones do nothing.
extern WaveOutHooks waveOutHooks;

// The open device of a handle, or null.
WaveDevice* WaveDeviceOf(HWAVEOUT waveOut);
// Calls fn on every device opened so far, in order, from any thread.
void ForEachWaveDevice(void (*fn)(WaveDevice* d));
// Takes the front header off the queue as played (under the lock); the
// caller notifies outside it.
WAVEHDR* GiveBackFront(WaveDevice* d);

}  // namespace common
