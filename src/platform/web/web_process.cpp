// Start-up, the thread, the clock and the end of the process of the web
// backend.
//
// A browser page has one thread for the player: the message loop's first
// GetMessageA runs the playback thread on it to its end, as the capture
// backend does. The player's waits are polls of the clock; each poll hands
// the page back to the browser (Asyncify) asleep until the next millisecond,
// so the page keeps drawing and answering while the frames keep their
// arithmetic, and the machine stays cool.
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "format/stream_layout.h"
#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/clock.h"
#include "platform/common/startup.h"
#include "platform/web/web_internal.h"

// The page's clock in whole milliseconds; time spent paused does not count.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(double, WebNowMs, (), {
    return Math.floor(performance.now() - (Module.veldrinPausedMs || 0));
});
// clang-format on

// What the waits sleep in: made once for the page by sleeper.js, outside
// every instance, so that no instance's memory stays reachable through it.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebMakeSleeper, (), { globalThis.veldrinMakeSleeper(); });

// Gives the page back to the browser until the clock has passed `afterMs`,
// asleep: the sleep ends at the start of the next millisecond, and a sleep
// that ends early sleeps again for the rest. Paused, it sleeps until the page
// steps it on resuming; once the page has given the player up (another movie
// began) it never comes back.
EM_JS(double, WebWaitPastMs, (double afterMs), {
    return Asyncify.handleSleep(function(wakeUp) {
        var sleeper = globalThis.veldrinSleeper;
        var asleep = false;
        var woken = false;
        var wakes = 0;
        function now() { return performance.now() - (Module.veldrinPausedMs || 0); }
        function sleep() {
            asleep = true;
            sleeper.sleep(afterMs + 1 - now(), function() {
                asleep = false;
                step();
            });
        }
        function step() {
            if (woken || asleep || Module.veldrinAbandoned) return;
            if (Module.veldrinPaused) return;  // the page steps again on resuming
            ++wakes;
            var ms = Math.floor(now());
            if (ms <= afterMs) {
                sleep();
                return;
            }
            woken = true;
            Module.veldrinStep = null;
            Module.veldrinWakes = wakes;
            Module.veldrinWake(wakeUp, ms);
        }
        Module.veldrinStep = step;
        sleep();
    });
});
// clang-format on

// Resumes the player where it gave the page back. Its end (ExitProcess) comes
// back out of here as the runtime's exit, which is no error of the page's.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebInstallWake, (), {
    Module.veldrinWake = function(wakeUp, value) {
        try {
            wakeUp(value);
        } catch (e) {
            if (!e || e.name != "ExitStatus") throw e;
        }
    };
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebEnded, (int code), {
    if (Module.onVeldrinEnd) Module.onVeldrinEnd(code);
});
// clang-format on

// A poll's reading carries the times its wait woke to look at the clock,
// and the millisecond its sleep aimed at when it slept in one go (else -1).
// JavaScript, which clang-format would break:
// clang-format off
WEB_TRACE(EM_JS(void, WebTraceReading, (double ms, int poll, double aim), {
    var wakes = poll ? Module.veldrinWakes || 0 : 0;
    Module.veldrinWakes = 0;
    (Module.veldrinTrace = Module.veldrinTrace || []).push(["r", ms, poll, wakes, aim]);
});)
// clang-format on

namespace web {
namespace {

double lastReading = 0;

// Each wake of the page costs far more than the desktop's millisecond tick,
// so a wait sleeps in one go to just before the earliest millisecond at
// which it can hold, and only from there one millisecond at a time. That
// earliest end is learnt from the wait before: the first millisecond past
// the last reading at which it did not hold, or the millisecond its sleep
// ended on when it held at once there. Where no wait has taught it, or
// where a movie's hold shortens (the ending's switch to its small section),
// the shortest hold of any movie stands in for it.
struct Hold {
    double start = -1;    // the reading before the last copy
    int readings = 0;     // readings since that copy
    double failed = -1;   // the last of them but one: the wait did not hold there
    double last = -1;     // the last of them
    double learnt = 0;    // ms the last wait was at least; 0: not known
    double sleptTo = -1;  // where the last reading's sleep was to end, if it slept long
    bool waiting = false;
} hold;

// Milliseconds before the learnt end that the sleep stops. The player's
// single precision on whole milliseconds makes one hold a millisecond
// shorter than the one before at most (125 ms, then 126 or 125 again), so
// a sleep to one millisecond before it never passes the first millisecond
// at which the wait holds; and when it holds there at once, that is its
// hold exactly.
constexpr double kMarginMs = 1;

// A busy machine wakes a sleep late, and a long sleep that wakes past the
// first millisecond its wait holds ends that wait late: the sleeps stop
// earlier by as much as the latest of the last few woke, up to a few
// milliseconds (an idle machine keeps the one-millisecond margin).
constexpr int kLateKept = 8;
constexpr double kMostLateMs = 3;
double wokeLate[kLateKept] = {};
int wokeLateAt = 0;

double RecentLateness() {
    double most = 0;
    for (double late : wokeLate) most = std::max(most, late);
    return std::min(most, kMostLateMs);
}

double ShortestHoldMs() {
    float shortest = kEndingSmallFrameDuration;
    for (const StreamParams& p : kStreamParams) shortest = std::min(shortest, p.frameDuration);
    return (double)(int)(shortest * 1000.0f);
}

bool HoldMayShorten(int copy) {
    int at = kStreamParams[STREAM_ENDING].fullFrameLimit;
    return copy >= at - 2 && copy <= at + 2;
}

// The first millisecond that the wait after the last copy can hold at.
double EarliestEnd() {
    if (hold.start < 0) return 0;
    bool known = hold.learnt > 0 && !HoldMayShorten(FramesCopied() - 1);
    return hold.start + (known ? hold.learnt : ShortestHoldMs()) - kMarginMs - RecentLateness();
}

// At the first reading after other platform calls, or a copy: a wait that
// had begun is over.
void EndWait() {
    if (hold.waiting && hold.readings > 0) {
        // The wait is over: it held at its last reading and not before.
        // After a millisecond's step, it holds one past the reading before.
        // A long sleep that held at once on the millisecond it aimed at
        // holds from there (see kMarginMs). A long sleep that ended late,
        // or a first reading that already held (the frame took longer than
        // its hold), tells nothing new: what was learnt stands.
        hold.waiting = false;
        bool slept = hold.sleptTo >= 0;
        if (slept && hold.last == hold.sleptTo) {
            hold.learnt = hold.last - hold.start;
        } else if (!slept && hold.readings >= 2) {
            hold.learnt = hold.failed + 1 - hold.start;
        }
    }
}

DWORD Read(bool poll) {
    if (!poll) EndWait();
    double now = WebNowMs();
    // Two readings in a row: the player is waiting for time to pass.
    double sleptTo = -1;
    if (poll && now <= lastReading) {
        double until = hold.waiting ? std::max(lastReading + 1, EarliestEnd()) : lastReading + 1;
        if (until > lastReading + 1) sleptTo = until;
        now = WebWaitPastMs(until - 1);
        if (sleptTo >= 0) {
            wokeLate[wokeLateAt] = now - sleptTo;
            wokeLateAt = (wokeLateAt + 1) % kLateKept;
        }
    }
    lastReading = now;
    if (hold.waiting) {
        hold.sleptTo = sleptTo;
        hold.failed = hold.last;
        hold.last = now;
        ++hold.readings;
    }
    WEB_TRACE(WebTraceReading(now, poll ? 1 : 0, sleptTo);)
    return (DWORD)(uint64_t)now;
}

const common::ClockHooks kWebClockHooks = {.read = Read};
const common::Install installed({.clock = &kWebClockHooks});

}  // namespace

void HoldStarts() {
    EndWait();
    hold.start = lastReading;
    hold.readings = 0;
    hold.waiting = true;
}

}  // namespace web

using namespace web;

void ExitProcess(UINT exitCode) {
    StopAllSound();
    fflush(nullptr);
    WebEnded((int)exitCode);
    // The runtime ends here and unwinds the player's frames; the page makes
    // a fresh one for the next movie.
    exit((int)exitCode);
}

int main(int argc, char** argv) {
    WebInstallWake();
    WebMakeSleeper();
    // The page hands over the dropped file's path as the one argument.
    std::string commandLine = "\"veldrin\"";
    for (int i = 1; i < argc; ++i) commandLine.append(1, ' ').append(argv[i]);
    ExitProcess((UINT)common::StartWinMain(commandLine));
}
