// The system clock under the player's clock: CLOCK_MONOTONIC, and a sleep to
// an absolute deadline on it, which a late wake-up never pushes further.
#include <errno.h>
#include <time.h>

#include "platform/common/backend.h"
#include "platform/common/clock.h"

namespace {

uint64_t Now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

void SleepUntil(uint64_t deadline) {
    struct timespec when;
    when.tv_sec = (time_t)(deadline / 1000000000u);
    when.tv_nsec = (long)(deadline % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

const common::ClockHooks kPosixClockHooks = {.now = Now, .sleepUntil = SleepUntil};
const common::Install installed({.clock = &kPosixClockHooks});

}  // namespace
