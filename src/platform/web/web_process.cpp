// Start-up, the thread, the clock and the end of the process of the web
// backend.
//
// A browser page has one thread for the player: the message loop's first
// GetMessageA runs the playback thread on it to its end, as the capture
// backend does. The player's waits are polls of the clock; each poll hands
// the page back to the browser (Asyncify) until the next millisecond, so the
// page keeps drawing and answering while the frames keep their arithmetic.
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/common/clock_poll.h"
#include "platform/common/gdi_common.h"
#include "platform/common/pending_threads.h"
#include "platform/common/startup.h"
#include "platform/web/web_internal.h"

// The page's clock in whole milliseconds; time spent paused does not count.
EM_JS(double, WebNowMs, (), {
    return Math.floor(performance.now() - (Module.veldrinPausedMs || 0));
});

// Gives the page back to the browser until the clock has passed `afterMs`.
// A message port's task runs at once, where a timer in a timer waits 4 ms, so
// the poll lands on the next millisecond; once the page has given the player
// up (another movie began) it never comes back.
EM_JS(double, WebWaitPastMs, (double afterMs), {
    return Asyncify.handleSleep(function(wakeUp) {
        if (!Module.veldrinPort) {
            var channel = new MessageChannel();
            Module.veldrinPort = channel.port2;
            channel.port1.onmessage = function() { Module.veldrinStep(); };
        }
        var woken = false;
        Module.veldrinStep = function() {
            if (woken || Module.veldrinAbandoned) return;
            if (Module.veldrinPaused) return;  // the page steps again on resuming
            var now = Math.floor(performance.now() - (Module.veldrinPausedMs || 0));
            if (now > afterMs) {
                woken = true;
                Module.veldrinWake(wakeUp, now);
            } else {
                Module.veldrinPort.postMessage(0);
            }
        };
        Module.veldrinPort.postMessage(0);
    });
});

// Resumes the player where it gave the page back. Its end (ExitProcess) comes
// back out of here as the runtime's exit, which is no error of the page's.
EM_JS(void, WebInstallWake, (), {
    Module.veldrinWake = function(wakeUp, value) {
        try {
            wakeUp(value);
        } catch (e) {
            if (!e || e.name != "ExitStatus") throw e;
        }
    };
});

EM_JS(void, WebEnded, (int code), {
    if (Module.onVeldrinEnd) Module.onVeldrinEnd(code);
});

WEB_TRACE(EM_JS(void, WebTraceReading, (double ms, int poll), {
    (Module.veldrinTrace = Module.veldrinTrace || []).push(["r", ms, poll]);
});)

namespace web {
namespace {

common::ClockPoll clockPoll;
double lastReading = 0;

bool GdiActivity(const char*) {
    Activity();
    return true;
}

}  // namespace

void Activity() { clockPoll.NoteActivity(); }

}  // namespace web

using namespace web;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID param,
                    DWORD, LPDWORD threadId) {
    Activity();
    return common::QueueThread(routine, param, threadId);
}

void ExitProcess(UINT exitCode) {
    StopAllSound();
    fflush(nullptr);
    WebEnded((int)exitCode);
    // The runtime ends here and unwinds the player's frames; the page makes
    // a fresh one for the next movie.
    exit((int)exitCode);
}

DWORD timeGetTime(void) {
    bool poll = clockPoll.Reading();
    double now = WebNowMs();
    // Two readings in a row: the player is waiting for time to pass.
    if (poll && now <= lastReading) now = WebWaitPastMs(lastReading);
    lastReading = now;
    WEB_TRACE(WebTraceReading(now, poll ? 1 : 0);)
    return (DWORD)(uint64_t)now;
}

int main(int argc, char** argv) {
    common::gdiHook = GdiActivity;
    WebInstallWake();
    // The page hands over the dropped file's path as the one argument.
    std::string commandLine = "\"veldrin\"";
    for (int i = 1; i < argc; ++i) commandLine.append(1, ' ').append(argv[i]);
    ExitProcess((UINT)common::StartWinMain(commandLine));
}
