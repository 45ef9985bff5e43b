// The millisecond clock the player reads off Windows: a clock that a user can
// stop and speed up, and that sleeps instead of spinning when polled.
//
// The player's clock runs at `speed` times the system's monotonic clock (0
// while paused). A reading is always the true value of that clock. When one
// thread reads it twice in a row with no other platform call in between
// (call_mark.h) and the reading would be the same millisecond, the second
// reading first sleeps until that clock's next millisecond begins: a wait
// loop then wakes once a millisecond, on the millisecond its condition
// changes, instead of keeping a core busy. While the clock is paused such a
// reading waits for it to be resumed.
//
// timeGetTime is ReadPlayerClock(), for every backend. A backend supplies
// through ClockHooks either the system clock and an absolute-deadline sleep,
// or a clock of its own that is told which readings are a wait's polls (the
// capture backend's virtual clock, the page's).
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace common {

struct ClockHooks {
    // The system's monotonic clock, in nanoseconds.
    uint64_t (*now)() = nullptr;
    // Sleeps until now() has reached the deadline (or a little past it).
    void (*sleepUntil)(uint64_t deadline) = nullptr;
    // A clock of the backend's own, in place of the two above and of the
    // pausing, the speed and the sleep: the reading timeGetTime returns,
    // given whether it is a wait's poll.
    DWORD (*read)(bool polled) = nullptr;
};

extern ClockHooks clockHooks;

// For a backend's records: told of every reading timeGetTime returns, and
// whether it came straight after the same thread's previous reading with no
// other platform call between them (a wait loop's poll). Null for none.
extern void (*clockNoted)(DWORD reading, bool polled);

// timeGetTime: the player's clock in milliseconds, sleeping as above.
DWORD ReadPlayerClock();

// Stops (true) or restarts the player's clock where it stood.
void PauseClock(bool paused);
bool ClockPaused();
// Runs the player's clock `speed` times as fast as the system's (1 or more).
void SetClockSpeed(unsigned speed);
// The same in quarters: 1 is a quarter of the system's speed, 4 the same.
void SetClockQuarters(unsigned quarters);
unsigned ClockQuarters();
// The system's and the player's nanoseconds at the clock's last change of
// speed or pause (the same instant), for a backend's records.
void LastClockChange(uint64_t* systemNs, uint64_t* playerNs);

// Running ahead: the clock stands for the virtual one of a machine of
// infinite speed, as the windowless tools run it. From `fromMs` on, a poll
// (as above) moves it on by one millisecond at once and any other reading
// returns it as it stands; pause and speed do not hold it. The reading that
// reaches `untilMs` ends the run-ahead: the clock goes on from there at its
// speed (or stays paused), and `runAheadEnded` is told, on the reading
// thread, before the reading returns. A paused poll wakes for a run-ahead.
// Not for a backend with a clock of its own (ClockHooks::read).
void StartRunAhead(DWORD fromMs, DWORD untilMs);
// The first poll of a wait (one that follows a reading that was not a poll)
// moves a run-ahead on by `leadMs` at once from that reading, at most to the
// run-ahead's end, for a program none of whose waits can end sooner: the
// polls in between would return readings its wait goes on at, and nothing
// else. 1 (the default) is one millisecond, as every other poll.
void SetRunAheadLead(DWORD leadMs);
// Ends a run-ahead where it stands, paused; without telling runAheadEnded.
void StopRunAheadPaused();
bool RunningAhead();
extern void (*runAheadEnded)(DWORD reachedMs);
// Told of every reading that is a wait's poll, on the reading thread, before
// the reading is taken (and before a paused poll waits): the player is then
// in a frame's wait, with that frame on screen. Null for none.
extern void (*pollComing)();

// The player's clock in nanoseconds, without sleeping.
uint64_t PlayerClockNanos();
// What timeGetTime would read now, for the platform's own records: it never
// sleeps and leaves the calling thread's polling as it was, so a record kept
// inside a platform call does not change when the player's next reading
// returns.
DWORD PeekPlayerClock();

// Back to a clock that runs with the system's, and no reading taken yet on
// any thread, for a fresh process.
void ResetClock();

}  // namespace common
