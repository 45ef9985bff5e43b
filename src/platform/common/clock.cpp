#include "platform/common/clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"

namespace common {

void (*clockNoted)(DWORD reading, bool polled) = nullptr;

namespace {

constexpr uint64_t kMs = 1000000;

// The player's clock is `at` + speed x (system - `since`); both move on every
// change of speed, so a change never makes the clock jump.
std::mutex lock;
std::condition_variable rateChanged;  // told of every pause, resume and speed
uint64_t since = 0;    // system nanoseconds at the last change
uint64_t at = 0;       // the player's nanoseconds then
unsigned speed = 1;
bool paused = false;
bool started = false;  // until the first change the two clocks are one

uint64_t Rate() { return paused ? 0 : speed; }

// Under the lock.
uint64_t PlayerAt(uint64_t system) {
    if (!started) return system;
    return at + Rate() * (system - since);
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
    return system + (target - current + rate - 1) / rate;
}

// The previous reading on this thread, the call mark at that time, and the
// reset it came after: the first reading after a reset is never a poll.
std::atomic<unsigned> resets{0};
thread_local bool haveLast = false;
thread_local DWORD lastReading = 0;
thread_local unsigned lastMark = 0;
thread_local unsigned lastReset = 0;

// Whether this reading follows the thread's previous one with no other
// platform call between them.
bool Polled() {
    return haveLast && lastMark == platformCallMark && lastReset == resets.load();
}

void Noted(DWORD reading) {
    haveLast = true;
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
        Noted(reading);
        if (clockNoted) clockNoted(reading, polled);
        return reading;
    }
    uint64_t system = clockHooks.now();
    uint64_t player;
    uint64_t wake = 0;
    {
        std::unique_lock<std::mutex> hold(lock);
        player = PlayerAt(system);
        if (polled && lastReading == (DWORD)(player / kMs)) {
            if (Rate() == 0) {
                // Paused, the clock stands still until it is resumed: the
                // poll waits for that instead of waking each millisecond.
                rateChanged.wait(hold, [] { return Rate() != 0; });
                system = clockHooks.now();
                player = PlayerAt(system);
            }
            if (lastReading == (DWORD)(player / kMs))
                wake = SystemWhen((player / kMs + 1) * kMs, system);
        }
    }
    if (wake != 0) {
        if (clockHooks.sleepUntil) clockHooks.sleepUntil(wake);
        system = clockHooks.now();
        std::lock_guard<std::mutex> hold(lock);
        player = PlayerAt(system);
    }
    DWORD reading = (DWORD)(player / kMs);
    Noted(reading);
    if (clockNoted) clockNoted(reading, polled);
    return reading;
}

void PauseClock(bool pause) {
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    if (pause == paused) return;
    Rebase(system);
    paused = pause;
    rateChanged.notify_all();
}

bool ClockPaused() {
    std::lock_guard<std::mutex> hold(lock);
    return paused;
}

void SetClockSpeed(unsigned newSpeed) {
    if (newSpeed == 0) newSpeed = 1;
    uint64_t system = clockHooks.now();
    std::lock_guard<std::mutex> hold(lock);
    if (newSpeed == speed) return;
    Rebase(system);
    speed = newSpeed;
    rateChanged.notify_all();
}

void ResetClock() {
    std::lock_guard<std::mutex> hold(lock);
    since = at = 0;
    speed = 1;
    paused = false;
    started = false;
    ++resets;
    rateChanged.notify_all();
}

namespace {
const Install installed({.reset = ResetClock});
}  // namespace

}  // namespace common

DWORD timeGetTime(void) { return common::ReadPlayerClock(); }
