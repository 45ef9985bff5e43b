// Start-up, the thread, the virtual clock and the end of the process of the
// capture backend.
//
// The playback thread does not run on a thread of its own: the message loop's
// first GetMessageA runs it to its end on the main thread, so nothing needs a
// lock and the clock is only ever read by one caller. ExitProcess throws, and
// the throw unwinds the player's frames back to Run.
#include <stdio.h>
#include <string.h>

#include "platform/capture/capture_internal.h"
#include "globals.h"
#include "platform/common/clock_poll.h"
#include "platform/common/gdi_common.h"
#include "platform/common/pending_threads.h"
#include "platform/common/startup.h"

namespace capture {
namespace {

struct ProcessExit {
    int code;
};

Handlers handlers;
uint32_t nowMs = 0;
common::ClockPoll clockPoll;
bool ran = false;

bool GdiActivity(const char*) {
    Activity();
    return true;
}

}  // namespace

void Activity() { clockPoll.NoteActivity(); }
uint32_t NowMs() { return nowMs; }
const Handlers& CurrentHandlers() { return handlers; }

Result Run(const std::string& path, const Handlers& runHandlers) {
    if (ran) {
        // The player's globals hold the last run's state.
        fprintf(stderr, "capture: the player runs once per process or Reset\n");
        return Result{-1, 0, 0, 0};
    }
    ran = true;
    handlers = runHandlers;
    common::gdiHook = GdiActivity;
    int code;
    try {
        code = common::StartWinMain("\"veldrin\" " + path);
    } catch (const ProcessExit& exit) {
        code = exit.code;
    }
    return Result{code, nowMs, FramesCopied(), OpenedSampleRate()};
}

void Reset() {
    ResetGlobals();
    ResetUser();
    ResetWave();
    common::ReleaseGdiObjects();
    handlers = Handlers{};
    nowMs = 0;
    clockPoll = common::ClockPoll{};
    common::pendingThreads.clear();
    ran = false;
}

}  // namespace capture

using namespace capture;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID param,
                    DWORD, LPDWORD threadId) {
    Activity();
    return common::QueueThread(routine, param, threadId);
}

void ExitProcess(UINT exitCode) {
    Activity();
    throw ProcessExit{(int)exitCode};
}

DWORD timeGetTime(void) {
    // Two readings in a row: the player is waiting for time to pass.
    if (clockPoll.Reading()) ++nowMs;
    return nowMs;
}
