/*
 * Carries out the wave-out calls over a table of devices, each with a queue of the headers written
 * to it. A call reports itself to the arrive hook before its arguments are checked, and its
 * outcome goes through Finish. A header must be prepared before it is written; writing queues it,
 * and a reset or GiveBackFront marks it done, after which it can be written again or unprepared.
 * The calls change queues and flags between Lock and Unlock, which are the backend's hooks and
 * separate from the lock on the table.
 */
#include "platform/common/wave_out.h"

#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"

namespace common {

namespace {

// Handles are small numbers; the first device of a process is 0x3000.
constexpr UINT_PTR kFirstHandle = 0x3000;
// Handles are never closed. The table is read from any thread (a process
// exit silences every device), so it changes under a lock, and it lives to
// the end of the process: it is never destroyed.
std::mutex devicesLock;
auto& devices = *new std::deque<WaveDevice*>;

// A nonzero answer ends the call: the callers return it directly, without Finish, so the result
// hook does not see it.
MMRESULT Arrive(const WaveCallInfo& call) {
    common::MarkPlatformCall();
    return waveOutHooks.arrive ? waveOutHooks.arrive(call) : MMSYSERR_NOERROR;
}

MMRESULT Finish(MMRESULT result) {
    if (waveOutHooks.result) waveOutHooks.result(result);
    return result;
}

void Lock(WaveDevice* d) {
    if (waveOutHooks.lock) waveOutHooks.lock(d);
}
void Unlock(WaveDevice* d) {
    if (waveOutHooks.unlock) waveOutHooks.unlock(d);
}
// A device opened without CALLBACK_WINDOW has a null window and so gets no notifications.
void Notify(WaveDevice* d, UINT message, WAVEHDR* header) {
    if (d->window && waveOutHooks.notify) waveOutHooks.notify(d, message, header);
}

// Besides the ranges, the derived fields must agree with the others: 16-bit stereo at 44100 needs
// a block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes a second.
bool Playable(LPCWAVEFORMATEX f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// The bad handle is reported ahead of a bad header. A size larger than WAVEHDR passes; a smaller
// one does not.
MMRESULT HeaderCheck(WaveDevice* d, LPWAVEHDR header, UINT size) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

WaveCallInfo HeaderCall(const char* op, const char* name, HWAVEOUT waveOut, LPWAVEHDR header,
                        UINT size) {
    WaveCallInfo call = {};
    call.op = op;
    call.name = name;
    call.waveOut = waveOut;
    call.header = header;
    call.headerSize = size;
    return call;
}

// Leaves the prepared flag set, so a header given back can be written again without another
// prepare. Taking it off the queue is the caller's part.
void GiveBack(WAVEHDR* header) {
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
}

}  // namespace

WaveDevice* WaveDeviceOf(HWAVEOUT waveOut) {
    // The subtraction is unsigned, so a handle below 0x3000, null included, wraps to a huge number
    // and fails the range check. 0x3002 gives 2, the third device.
    UINT_PTR n = (UINT_PTR)waveOut - kFirstHandle;
    std::lock_guard<std::mutex> hold(devicesLock);
    return n < devices.size() ? devices[n] : nullptr;
}

// The table stays locked while fn runs, so fn must not call WaveDeviceOf or the wave-out
// functions, which take the same lock.
void ForEachWaveDevice(void (*fn)(WaveDevice* d)) {
    std::lock_guard<std::mutex> hold(devicesLock);
    for (WaveDevice* d : devices) fn(d);
}

// The queue must not be empty.
WAVEHDR* GiveBackFront(WaveDevice* d) {
    WAVEHDR* header = d->queue.front();
    d->queue.pop_front();
    GiveBack(header);
    return header;
}

namespace {

// Forgets every device, for a fresh process. No backend that is reset keeps
// data of its own on a device.
void ReleaseWaveDevices() {
    std::lock_guard<std::mutex> hold(devicesLock);
    for (WaveDevice* d : devices) delete d;
    devices.clear();
}

const Install installed({.reset = ReleaseWaveDevices});

}  // namespace

}  // namespace common

using namespace common;

MMRESULT waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    WaveCallInfo call = {};
    call.op = query ? "query" : "open";
    call.name = "waveOutOpen";
    call.deviceId = deviceId;
    call.format = format;
    call.callback = callback;
    call.instance = instance;
    call.flags = flags;
    if (MMRESULT forced = Arrive(call)) return forced;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return Finish(MMSYSERR_BADDEVICEID);
    if (flags & ~(DWORD)(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return Finish(MMSYSERR_ERROR);
    if (!Playable(format)) return Finish(WAVERR_BADFORMAT);
    // A query opens nothing and leaves the handle alone.
    if (!query && !waveOut) return Finish(MMSYSERR_ERROR);
    // A query gets a device too, so that the open hook has a format to judge, but it never gets a
    // window or a handle.
    WaveDevice* d = new WaveDevice{};
    d->format = *format;
    if (!query && (flags & CALLBACK_WINDOW)) d->window = (HWND)callback;
    MMRESULT opened = waveOutHooks.open ? waveOutHooks.open(d, query) : MMSYSERR_NOERROR;
    // The device is deleted here, so an open hook that fails or answers a query must not keep the
    // pointer.
    if (opened != MMSYSERR_NOERROR || query) {
        delete d;
        return Finish(opened);
    }
    {
        std::lock_guard<std::mutex> hold(devicesLock);
        // The handle is taken from the table's size under the same lock as the push, so it matches
        // the index: with two devices open, the next gets 0x3002.
        d->handle = (HWAVEOUT)(kFirstHandle + devices.size());
        devices.push_back(d);
    }
    *waveOut = d->handle;
    // Sent once the handle is stored and the table unlocked, so the notify hook can look the
    // device up.
    Notify(d, MM_WOM_OPEN, nullptr);
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    if (MMRESULT forced =
            Arrive(HeaderCall("prepare", "waveOutPrepareHeader", waveOut, header, size)))
        return forced;
    WaveDevice* d = WaveDeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return Finish(r);
    // Preparing a prepared header does nothing, even while it is queued.
    Lock(d);
    header->dwFlags |= WHDR_PREPARED;
    Unlock(d);
    return Finish(MMSYSERR_NOERROR);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    if (MMRESULT forced =
            Arrive(HeaderCall("unprepare", "waveOutUnprepareHeader", waveOut, header, size)))
        return forced;
    WaveDevice* d = WaveDeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return Finish(r);
    MMRESULT result = MMSYSERR_NOERROR;
    Lock(d);
    // A queued header keeps its prepared flag. One that was never prepared passes and succeeds.
    if (header->dwFlags & WHDR_INQUEUE)
        result = WAVERR_STILLPLAYING;
    else
        header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    Unlock(d);
    return Finish(result);
}

MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size) {
    if (MMRESULT forced = Arrive(HeaderCall("write", "waveOutWrite", waveOut, header, size)))
        return forced;
    WaveDevice* d = WaveDeviceOf(waveOut);
    if (MMRESULT r = HeaderCheck(d, header, size)) return Finish(r);
    MMRESULT result = MMSYSERR_NOERROR;
    Lock(d);
    if (!(header->dwFlags & WHDR_PREPARED)) {
        result = WAVERR_UNPREPARED;
    } else if (header->dwFlags & WHDR_INQUEUE) {
        result = WAVERR_STILLPLAYING;
    } else {
        // Clearing the done flag left by an earlier playing makes its next appearance mean that
        // this write has ended.
        header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
        d->queue.push_back(header);
        if (waveOutHooks.written) waveOutHooks.written(d, header);
    }
    Unlock(d);
    return Finish(result);
}

MMRESULT waveOutReset(HWAVEOUT waveOut) {
    WaveDevice* d = WaveDeviceOf(waveOut);
    WaveCallInfo call = HeaderCall("reset", "waveOutReset", waveOut, nullptr, 0);
    // The arrive hook is told the last header still queued, which is the back of the queue. The
    // device is unlocked again before the hook runs, so this is only a snapshot; the reset below
    // takes whatever is queued by then.
    if (d) {
        Lock(d);
        if (!d->queue.empty()) call.header = d->queue.back();
        Unlock(d);
    }
    if (MMRESULT forced = Arrive(call)) return forced;
    if (!d) return Finish(MMSYSERR_INVALHANDLE);
    // The device gives every queued header back as played.
    Lock(d);
    // The queue is moved out so that the notifications can follow after Unlock, in the order
    // written. By then the headers are already marked done, so whoever is notified may unprepare
    // them or write them again.
    std::deque<WAVEHDR*> stopped;
    stopped.swap(d->queue);
    for (WAVEHDR* header : stopped) GiveBack(header);
    if (waveOutHooks.stopped) waveOutHooks.stopped(d);
    Unlock(d);
    for (WAVEHDR* header : stopped) Notify(d, MM_WOM_DONE, header);
    return Finish(MMSYSERR_NOERROR);
}
