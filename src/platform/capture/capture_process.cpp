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
#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/clock.h"
#include "platform/common/startup.h"

namespace capture {
namespace {

struct ProcessExit {
    int code;
};

Handlers handlers;
uint32_t nowMs = 0;
bool ran = false;

// A wait's poll: the player is waiting for time to pass.
DWORD Read(bool polled) {
    if (polled) ++nowMs;
    return nowMs;
}

void Reset() {
    handlers = Handlers{};
    nowMs = 0;
    ran = false;
}

const common::ClockHooks kCaptureClockHooks = {.read = Read};
const common::Install installed({.clock = &kCaptureClockHooks, .reset = Reset});

}  // namespace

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
    int code;
    try {
        code = common::StartWinMain("\"veldrin\" " + path);
    } catch (const ProcessExit& exit) {
        code = exit.code;
    }
    return Result{code, nowMs, FramesCopied(), OpenedSampleRate()};
}

}  // namespace capture

using namespace capture;

void ExitProcess(UINT exitCode) {
    common::MarkPlatformCall();
    throw ProcessExit{(int)exitCode};
}
