// The player's thread, which a seek starts afresh, and the run-ahead to the
// seek's target (sdl_seek.h).
//
// A restart unwinds the player's thread by a throw from the next platform call
// that draws (or ends the process), after the clock was set running ahead so
// that the call comes at once. The thread's state is then put back as it was
// when WinMain started it: the globals the thread sets up, a fresh memory
// context, the window erased, the sound device let go of for the player's
// next open.
#include "platform/sdl/sdl_seek.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "format/stream_names.h"
#include "format/stream_walk.h"
#include "platform/common/call_mark.h"
#include "platform/common/clock.h"
#include "platform/common/gdi_common.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_wave.h"

namespace {

struct Restart {};

struct Start {
    LPTHREAD_START_ROUTINE routine;
    LPVOID param;
};

constexpr DWORD kNoEnd = 0xFFFFFFFFu;

const SdlPlayerHooks* player = nullptr;

thread_local bool onPlayer = false;
std::atomic<bool> playerStarted{false};
int startingFullFrameLimit = 0;
// Under seekLock: a movie to play in place of this one at the restart.
int nextStream = -1;
int nextKind = 0;
// Under seekLock: dropped movies still to play, and the player's thread at
// its end waiting for the next.
std::vector<std::string> queued;
bool atEnd = false;
bool endForReal = false;
std::condition_variable endDecided;
std::atomic<DWORD> durationMs{0};

// Under seekLock: what the next run runs ahead to.
std::mutex seekLock;
bool restartPending = false;  // the running thread is to start afresh
bool seeking = false;         // running ahead; nothing shown or heard
long long targetMs = -1;      // a time, or
int targetFrames = -1;        // a number of frames copied to the window
int stepAfter = -1;           // a forward step: stop once this many are
int stepsAfterSeek = 0;       // frame steps pressed during a seek to a time
std::atomic<bool> unwinding{false};
uint64_t askedAt = 0;             // the system clock when the seek was asked for
std::atomic<int> framesShown{0};  // copies to the window in this run

// Under seekLock. The trace keeps a seek's lines for its end.
void SetSeeking(bool on) {
    seeking = on;
    SdlTraceHold(on);
}

// The run-ahead reached its time (player's thread). The frame on screen at
// that time may not be drawn yet: a time that starts a frame is reached by
// the last poll of the frame before, and the start by the player's first
// reading. The seek ends at the player's next poll, in the wait of the frame
// that time shows.
std::atomic<bool> arrived{false};

void Reached(DWORD) {
    std::lock_guard<std::mutex> hold(seekLock);
    if (restartPending || !seeking) return;
    if (targetFrames >= 0 || stepAfter >= 0) return;  // ends at a frame instead
    arrived = true;
}

// The player waits with the target's frame on screen: play on from there,
// or step on from it (player's thread).
void Arrive() {
    if (!arrived.load(std::memory_order_relaxed) || !onPlayer) return;
    std::lock_guard<std::mutex> hold(seekLock);
    if (!arrived) return;
    arrived = false;
    if (restartPending || !seeking) return;
    DWORD ms = common::PeekPlayerClock();
    int steps = stepsAfterSeek;
    stepsAfterSeek = 0;
    if (steps > 0) {
        // On from here to the frame the steps come to.
        stepAfter = framesShown + steps;
        common::StartRunAhead(ms, kNoEnd);
        return;
    }
    if (steps < 0) {
        targetFrames = framesShown + steps > 1 ? framesShown + steps : 1;
        restartPending = true;
        unwinding = true;
        stepAfter = targetFrames;
        common::StartRunAhead(ms, kNoEnd);
        return;
    }
    SetSeeking(false);
    SdlWaveGoOnAt(ms);
    // With the microseconds the seek took, for the benchmark.
    std::string note = "seeked " + std::to_string((common::clockHooks.now() - askedAt) / 1000);
    SdlTraceNote(ms, note.c_str());
    SdlRedrawAll();
}

void PutBack(int stream) {
    SdlTraceText(false);
    common::ReleaseMemoryDC(player->frameDC());
    SdlWaveDetachAll();
    player->putBack(stream, startingFullFrameLimit);
    SdlEraseAll();
    framesShown = 0;
}

// The frame limit WinMain sets for a kind.
int FullFrameLimitOf(int kind) {
    return kind == STREAM_OPENING || kind == STREAM_LMS ? kStreamParams[kind].fullFrameLimit
                                                        : kInitialFullFrameLimit;
}

void MeasureDuration(int stream, int kind) {
    struct stat st;
    durationMs = 0;
    if (fstat(stream, &st) == 0 && kind >= 0 && kind < kStreamKindCount && st.st_size >= 0 &&
        st.st_size <= kLargestStreamSize) {
        durationMs = LengthOfSize((StreamKind)kind, (int64_t)st.st_size).endMs;
    }
}

// How far a run-ahead may move the clock at the first poll of a frame's wait:
// no frame of the kind is held for less than its shortest duration. Two
// milliseconds short of it, for the single precision of the player's frame
// start and clock factor.
DWORD RunAheadLeadOf(int kind) {
    if (kind < 0 || kind >= kStreamKindCount) return 1;
    float shortest = kStreamParams[kind].frameDuration;
    if (kind == STREAM_ENDING) shortest = std::min(shortest, kEndingSmallFrameDuration);
    DWORD ms = (DWORD)(shortest * 1000.0f);
    return ms > 2 ? ms - 2 : 1;
}

void* RunPlayer(void* arg) {
    Start start = *(Start*)arg;
    delete (Start*)arg;
    onPlayer = true;
    // The movie's clock counts from 0 at its start.
    common::StartRunAhead(0, 0);
    for (;;) {
        common::SetRunAheadLead(RunAheadLeadOf((int)(UINT_PTR)start.param));
        try {
            start.routine(start.param);
            return nullptr;
        } catch (const Restart&) {
        }
        std::unique_lock<std::mutex> hold(seekLock);
        int stream = player->stream();
        if (nextStream >= 0) {
            close(stream);
            stream = nextStream;
            nextStream = -1;
            start.param = (LPVOID)(UINT_PTR)nextKind;
            startingFullFrameLimit = FullFrameLimitOf(nextKind);
            MeasureDuration(stream, nextKind);
        }
        hold.unlock();
        PutBack(stream);
        hold.lock();
        restartPending = false;
        unwinding = false;
        SdlTraceNote(0, "restart");
        // Held again: a step or seek that ended in between let it go.
        SdlWaveHold();
        DWORD until = targetMs >= 0 ? (DWORD)targetMs : kNoEnd;
        common::StartRunAhead(0, until);
    }
}

void AskRestart() {
    // Under seekLock.
    restartPending = true;
    unwinding = true;
    SetSeeking(true);
    arrived = false;
    stepAfter = -1;
    stepsAfterSeek = 0;
    askedAt = common::clockHooks.now();
    endDecided.notify_all();  // a thread waiting at the end goes on
    SdlWaveHold();
    // The thread runs on to its next copy at once, and throws there.
    common::StartRunAhead(common::PeekPlayerClock(), kNoEnd);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID param, DWORD, LPDWORD threadId) {
    common::MarkPlatformCall();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) pthread_attr_setstacksize(&attr, stackSize);
    // The player starts one thread, its playback, once its globals are set.
    if (player) {
        startingFullFrameLimit = player->fullFrameLimit();
        MeasureDuration(player->stream(), (int)(UINT_PTR)param);
    }
    pthread_t thread;
    Start* start = new Start{routine, param};
    int rc = pthread_create(&thread, &attr, RunPlayer, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return nullptr;
    }
    // Only a player whose globals the seek can put back starts afresh.
    playerStarted = player != nullptr;
    static DWORD nextId = 1;
    if (threadId) *threadId = __atomic_fetch_add(&nextId, 1, __ATOMIC_RELAXED);
    return (HANDLE)(UINT_PTR)thread;
}

void SdlInstallPlayer(const SdlPlayerHooks* hooks) { player = hooks; }

DWORD SdlPosition() { return common::PeekPlayerClock(); }
DWORD SdlDurationMs() { return durationMs; }

bool SdlSeeking() {
    std::lock_guard<std::mutex> hold(seekLock);
    return seeking;
}

void SdlSeekTo(long long ms) {
    if (!playerStarted) return;
    std::lock_guard<std::mutex> hold(seekLock);
    targetMs = ms < 0 ? 0 : ms > (long long)kNoEnd - 1 ? (long long)kNoEnd - 1 : ms;
    targetFrames = -1;
    AskRestart();
}

void SdlSeekBy(long long deltaMs) {
    if (!playerStarted) return;
    long long from;
    {
        std::lock_guard<std::mutex> hold(seekLock);
        // A seek under way: from its target, so that quick presses add up.
        from = seeking && targetMs >= 0 && targetFrames < 0 ? targetMs : (long long)SdlPosition();
    }
    SdlSeekTo(from + deltaMs);
}

void SdlStepForward() {
    if (!playerStarted) return;
    std::lock_guard<std::mutex> hold(seekLock);
    if (seeking) {
        // Steps pressed quickly add up, also on a seek under way.
        if (stepAfter >= 0) {
            ++stepAfter;
            if (targetFrames >= 0) ++targetFrames;
        } else {
            ++stepsAfterSeek;
            common::PauseClock(true);
            SdlWavePause(true);
        }
        return;
    }
    SetSeeking(true);
    stepAfter = framesShown + 1;
    SdlWaveHold();
    common::PauseClock(true);
    SdlWavePause(true);
    common::StartRunAhead(common::PeekPlayerClock(), kNoEnd);
}

void SdlStepBack() {
    if (!playerStarted) return;
    std::lock_guard<std::mutex> hold(seekLock);
    int shown = framesShown;
    if (seeking && stepAfter < 0) {
        --stepsAfterSeek;
        common::PauseClock(true);
        SdlWavePause(true);
        return;
    }
    if (seeking) shown = stepAfter;
    common::PauseClock(true);
    SdlWavePause(true);
    AskRestart();
    targetMs = -1;
    targetFrames = shown > 1 ? shown - 1 : 1;
    stepAfter = targetFrames;
}

bool SdlPlayInstead(const char* path) {
    if (!playerStarted) return false;
    int kind = StreamKindOfName(path);
    if (kind == kNoStreamKind) return false;
    int stream = _open(path, _O_RDONLY | _O_BINARY);
    if (stream == -1) return false;
    if (_filelengthi64(stream) > kLargestStreamSize) {
        close(stream);
        return false;
    }
    // The window takes the kind's client area, as WinMain gives it.
    RECT rect = {0, 0, kind == STREAM_LMS ? kBandedWidth : kWideWidth,
                 kind == STREAM_LMS ? kBandedHeight : kWideHeight};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(player->mainWindow(), nullptr, 0, 0, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
    common::PauseClock(false);
    SdlWavePause(false);
    std::lock_guard<std::mutex> hold(seekLock);
    if (nextStream >= 0) close(nextStream);
    nextStream = stream;
    nextKind = kind;
    targetMs = 0;
    targetFrames = -1;
    AskRestart();
    return true;
}

void SdlSeekDrawn() {
    if (!onPlayer) return;
    if (unwinding) throw Restart{};
    if (SdlTraceDrawingText()) return;
    int shown = ++framesShown;
    std::lock_guard<std::mutex> hold(seekLock);
    if (restartPending || stepAfter < 0 || shown < stepAfter) return;
    stepAfter = -1;
    targetFrames = -1;
    SetSeeking(false);
    common::StopRunAheadPaused();
    DWORD ms = common::PeekPlayerClock();
    SdlWaveGoOnAt(ms);
    SdlTraceNote(ms, "stepped");
    SdlRedrawAll();
}

void SdlSeekBeforeExit(UINT exitCode) {
    if (!onPlayer) return;
    if (unwinding) throw Restart{};
    if (exitCode != 0) return;
    {
        std::lock_guard<std::mutex> hold(seekLock);
        if (queued.empty()) return;
        atEnd = true;
        endForReal = false;
    }
    SdlRedrawAll();  // wakes the main thread, which starts the next
    std::unique_lock<std::mutex> hold(seekLock);
    endDecided.wait(hold, [] { return unwinding.load() || endForReal; });
    atEnd = false;
    if (unwinding) throw Restart{};
}

void SdlPlayInTurn(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!SdlPlayInstead(paths[i].c_str())) {
            SdlSaySkipped(paths[i]);
            continue;
        }
        std::lock_guard<std::mutex> hold(seekLock);
        queued.assign(paths.begin() + (ptrdiff_t)i + 1, paths.end());
        return;
    }
}

void SdlPlayNextIfDue() {
    for (;;) {
        std::string path;
        {
            std::lock_guard<std::mutex> hold(seekLock);
            if (!atEnd || unwinding) return;
            if (queued.empty()) {
                endForReal = true;
                endDecided.notify_all();
                return;
            }
            path = queued.front();
            queued.erase(queued.begin());
        }
        if (SdlPlayInstead(path.c_str())) {
            std::lock_guard<std::mutex> hold(seekLock);
            endDecided.notify_all();
            return;
        }
        SdlSaySkipped(path);
    }
}

void SdlQueueInTurn(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> hold(seekLock);
    queued = paths;
}

namespace {
// Set before the player reads its clock for the first time.
const bool hooked = (common::runAheadEnded = Reached, common::pollComing = Arrive, true);
}  // namespace
