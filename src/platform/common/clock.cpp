#include "platform/common/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"

namespace common {

void (*clockNoted)(DWORD reading, bool polled) = nullptr;
void (*runAheadEnded)(DWORD reachedMs) = nullptr;
void (*pollComing)() = nullptr;

namespace {

constexpr uint64_t kMs = 1000000;

// The player's clock is `at` + quarters x (system - `since`) / 4; both move
// on every change of speed, so a change never makes the clock jump.
std::mutex lock;
std::condition_variable rateChanged;  // told of every pause, resume and speed
uint64_t since = 0;                   // system nanoseconds at the last change
uint64_t at = 0;                      // the player's nanoseconds then
constexpr unsigned kQuartersPerSpeed = 4;
unsigned quarters = kQuartersPerSpeed;
bool paused = false;
bool started = false;  // until the first change the two clocks are one
// A run-ahead's virtual clock, in milliseconds, and where it ends.
bool ahead = false;
uint64_t aheadMs = 0;
uint64_t aheadUntil = 0;
uint64_t aheadLead = 1;  // what a wait's first poll moves it

// Quarters of a nanosecond a system nanosecond.
uint64_t Rate() { return paused ? 0 : quarters; }

// Under the lock.
uint64_t PlayerAt(uint64_t system) {
    if (ahead) return aheadMs * kMs;
    if (!started) return system;
    return at + Rate() * (system - since) / kQuartersPerSpeed;
}

void Rebase(uint64_t system) {
    at = PlayerAt(system);
    since = system;
    started = true;
}

// The system time at which the player's clock reaches `target`, or 0 while
// it stands still (under the lock).
uint64_t SystemWhen(uint64_t target, uint64_t system) {
    if (!started) return target;
    uint64_t rate = Rate();
    if (rate == 0) return 0;
    uint64_t current = PlayerAt(system);
    if (target <= current) return system;
    return system + ((target - current) * kQuartersPerSpeed + rate - 1) / rate;
}

// The previous reading on this thread, the call mark at that time, and the
// reset it came after: the first reading after a reset is never a poll.
std::atomic<unsigned> resets{0};
thread_local bool haveLast = false;
thread_local DWORD lastReading = 0;
thread_local unsigned lastMark = 0;
thread_local unsigned lastReset = 0;
thread_local bool lastPolled = false;

// Whether this reading follows the thread's previous one with no other
// platform call between them.
bool Polled() { return haveLast && lastMark == platformCallMark && lastReset == resets.load(); }

void Noted(DWORD reading, bool polled) {
    haveLast = true;
    lastPolled = polled;
    lastReading = reading;
    lastMark = platformCallMark;
    lastReset = resets.load();
}

}  // namespace

uint64_t PlayerClockNanos() {
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    return PlayerAt(system);
}

DWORD PeekPlayerClock() { return (DWORD)(PlayerClockNanos() / kMs); }

DWORD ReadPlayerClock() {
    bool polled = Polled();
    if (clockHooks.read) {
        DWORD reading = clockHooks.read(polled);
        Noted(reading, polled);
        if (clockNoted) clockNoted(reading, polled);
        return reading;
    }
    if (polled && pollComing) pollComing();
    uint64_t system = 0;
    uint64_t player = 0;
    uint64_t wake = 0;
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        // Running ahead, the system's clock is not read: a seek takes
        // hundreds of thousands of polls.
        if (!ahead) {
            system = clockHooks.now();
            player = PlayerAt(system);
            if (polled && lastReading == (DWORD)(player / kMs) && Rate() == 0) {
                // Paused, the clock stands still until it is resumed: the
                // poll waits for that instead of waking each millisecond.
                rateChanged.wait(hold, [] { return Rate() != 0 || ahead; });
                system = clockHooks.now();
                player = PlayerAt(system);
            }
        }
        if (ahead) {
            if (polled) {
                uint64_t next = aheadMs + 1;
                // A wait's first poll, on from the reading before the wait.
                if (!lastPolled && aheadMs == lastReading && aheadLead > 1)
                    next = std::max(next, std::min<uint64_t>(lastReading + aheadLead, aheadUntil));
                aheadMs = next;
            }
            player = aheadMs * kMs;
            if (aheadMs >= aheadUntil) {
                ended = true;
                ahead = false;
                at = player;
                since = clockHooks.now();
                started = true;
            }
        } else if (polled && lastReading == (DWORD)(player / kMs)) {
            wake = SystemWhen((player / kMs + 1) * kMs, system);
        }
    }
    if (ended && runAheadEnded) runAheadEnded((DWORD)(player / kMs));
    if (wake != 0) {
        if (clockHooks.sleepUntil) clockHooks.sleepUntil(wake);
        system = clockHooks.now();
        std::lock_guard<std::mutex> hold(lock);
        player = PlayerAt(system);
    }
    DWORD reading = (DWORD)(player / kMs);
    Noted(reading, polled);
    if (clockNoted) clockNoted(reading, polled);
    return reading;
}

void PauseClock(bool pause) {
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    if (pause == paused) return;
    if (!ahead) Rebase(system);
    paused = pause;
    rateChanged.notify_all();
}

bool ClockPaused() {
    std::lock_guard<std::mutex> hold(lock);
    return paused;
}

void SetClockQuarters(unsigned newQuarters) {
    if (newQuarters == 0) newQuarters = 1;
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    if (newQuarters == quarters) return;
    if (!ahead) Rebase(system);
    quarters = newQuarters;
    rateChanged.notify_all();
}

unsigned ClockQuarters() {
    std::lock_guard<std::mutex> hold(lock);
    return quarters;
}

void LastClockChange(uint64_t* systemNs, uint64_t* playerNs) {
    std::lock_guard<std::mutex> hold(lock);
    *systemNs = since;
    *playerNs = at;
}

void SetClockSpeed(unsigned newSpeed) {
    SetClockQuarters((newSpeed == 0 ? 1 : newSpeed) * kQuartersPerSpeed);
}

void StartRunAhead(DWORD fromMs, DWORD untilMs) {
    std::lock_guard<std::mutex> hold(lock);
    ahead = true;
    aheadMs = fromMs;
    aheadUntil = untilMs;
    rateChanged.notify_all();
}

void SetRunAheadLead(DWORD leadMs) {
    std::lock_guard<std::mutex> hold(lock);
    aheadLead = leadMs == 0 ? 1 : leadMs;
}

void StopRunAheadPaused() {
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    if (!ahead) return;
    ahead = false;
    at = aheadMs * kMs;
    since = system;
    started = true;
    paused = true;
    rateChanged.notify_all();
}

bool RunningAhead() {
    std::lock_guard<std::mutex> hold(lock);
    return ahead;
}

void ResetClock() {
    std::lock_guard<std::mutex> hold(lock);
    since = at = 0;
    quarters = kQuartersPerSpeed;
    paused = false;
    ahead = false;
    aheadMs = aheadUntil = 0;
    aheadLead = 1;
    started = false;
    ++resets;
    rateChanged.notify_all();
}

namespace {
const Install installed({.reset = ResetClock});
}  // namespace

}  // namespace common

DWORD timeGetTime(void) { return common::ReadPlayerClock(); }
