// The player's clock off Windows: true readings that sleep when polled, and a
// user's pause and fast forward.
#include "platform/common/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/common/call_mark.h"

namespace {

constexpr uint64_t kMs = 1000000;

uint64_t SystemNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

uint64_t ThreadCpu() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// On the real system clock.
class SleepingClock : public testing::Test {
protected:
    void SetUp() override { common::ResetClock(); }
    void TearDown() override { common::ResetClock(); }
};

TEST_F(SleepingClock, PolledReadingsAreTrueMonotonicAndOneMillisecondApart) {
    DWORD first = timeGetTime();
    DWORD previous = first;
    int readings = 0;
    while (previous - first < 200) {
        DWORD before = (DWORD)(SystemNow() / kMs);
        DWORD reading = timeGetTime();
        DWORD after = (DWORD)(SystemNow() / kMs);
        // A value the clock had during the call: never older than the call.
        ASSERT_LE(before, reading);
        ASSERT_LE(reading, after);
        // Back-to-back readings sleep to the next millisecond rather than
        // repeat one.
        ASSERT_GT(reading, previous);
        previous = reading;
        ++readings;
    }
    EXPECT_GT(readings, 0);
}

TEST_F(SleepingClock, TightPollLoopOf200MsIsCheap) {
    uint64_t cpuBefore = ThreadCpu();
    DWORD start = timeGetTime();
    while (timeGetTime() - start < 200) {
    }
    uint64_t cpu = ThreadCpu() - cpuBefore;
    EXPECT_LT(cpu, 10 * kMs) << "CPU ns over a 200 ms poll";
}

// On a stand-in system clock that only a sleep moves.
uint64_t fakeNow = 0;
std::vector<uint64_t> sleeps;

uint64_t FakeNow() { return fakeNow; }
void FakeSleep(uint64_t deadline) {
    sleeps.push_back(deadline);
    if (deadline > fakeNow) fakeNow = deadline;
}

class UserClock : public testing::Test {
protected:
    void SetUp() override {
        saved = common::clockHooks;
        common::clockHooks = {FakeNow, FakeSleep};
        fakeNow = 5000 * kMs + 300000;
        sleeps.clear();
        common::ResetClock();
    }
    void TearDown() override {
        common::ResetClock();
        common::clockHooks = saved;
    }
    common::ClockHooks saved;
};

TEST_F(UserClock, ReadsTheSystemClockUntilChanged) {
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    fakeNow += 7 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 5007u);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(UserClock, SecondSameMillisecondReadingSleepsToTheNextOne) {
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    EXPECT_EQ(common::ReadPlayerClock(), 5001u);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 5001 * kMs);
}

TEST_F(UserClock, AnotherPlatformCallBetweenReadingsKeepsTheSecondAtOnce) {
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(UserClock, APeekBetweenReadingsNeitherSleepsNorCountsAsAReading) {
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    common::MarkPlatformCall();
    EXPECT_EQ(common::PeekPlayerClock(), 5000u);
    EXPECT_EQ(common::PeekPlayerClock(), 5000u);
    // The player's reading after another platform call returns at once.
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    EXPECT_TRUE(sleeps.empty());
}

std::vector<std::pair<DWORD, bool>> noted;
void Note(DWORD reading, bool polled) { noted.emplace_back(reading, polled); }

// What a trace of the player's waits is built on: a poll is a reading that
// follows the same thread's previous one with nothing else between, whether
// or not the millisecond moved.
TEST_F(UserClock, TheRecordIsToldEachReadingAndWhetherItWasAPoll) {
    noted.clear();
    common::clockNoted = Note;
    common::ReadPlayerClock();
    common::ReadPlayerClock();
    common::MarkPlatformCall();
    common::ReadPlayerClock();
    fakeNow += 3 * kMs;
    common::ReadPlayerClock();
    common::PeekPlayerClock();
    common::clockNoted = nullptr;
    std::vector<std::pair<DWORD, bool>> want = {
        {5000u, false}, {5001u, true}, {5001u, false}, {5004u, true}};
    EXPECT_EQ(noted, want);
}

TEST_F(UserClock, PauseStopsTheClockAndResumeGoesOnWhereItStood) {
    common::ReadPlayerClock();
    fakeNow += 10 * kMs;
    common::PauseClock(true);
    fakeNow += 2000 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 5010u);
    common::PauseClock(false);
    fakeNow += 3 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 5013u);
}

// A paused player's wait loop costs nothing: its poll waits for the resume
// instead of waking each millisecond, then goes on as a poll of a running
// clock, to the next millisecond.
TEST_F(UserClock, APollWhilePausedWaitsForTheResume) {
    common::PauseClock(true);
    fakeNow += 2000 * kMs;
    std::atomic<bool> returned{false};
    DWORD first = 0, polled = 0;
    std::thread poller([&] {
        first = common::ReadPlayerClock();
        polled = common::ReadPlayerClock();
        returned = true;
    });
    // Room for a poll that does not wait to show itself; on a slow machine
    // the check below may just pass without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "a poll while paused returned before the resume";
    common::PauseClock(false);
    poller.join();
    EXPECT_EQ(first, 5000u);
    EXPECT_EQ(polled, 5001u);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 7001 * kMs);
}

TEST_F(UserClock, SpeedRunsTheClockFasterWithoutAJump) {
    struct Case {
        unsigned speed;
        uint64_t systemNs;
        DWORD expected;
    };
    const Case cases[] = {
        {8, 0, 5000}, {8, 1 * kMs, 5008}, {8, 100 * kMs, 5800}, {1, 0, 5000}, {1, 100 * kMs, 5100}};
    for (const Case& c : cases) {
        SetUp();
        common::SetClockSpeed(c.speed);
        fakeNow += c.systemNs;
        common::MarkPlatformCall();
        EXPECT_EQ(common::ReadPlayerClock(), c.expected) << c.speed << "x after " << c.systemNs;
    }
    // Back to 1x: on from where 8x left it.
    SetUp();
    common::SetClockSpeed(8);
    fakeNow += 10 * kMs;
    common::SetClockSpeed(1);
    fakeNow += 10 * kMs;
    EXPECT_EQ(common::ReadPlayerClock(), 5090u);
}

TEST_F(UserClock, FastPolledReadingSleepsOnlyAnEighthOfAMillisecond) {
    common::SetClockSpeed(8);
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    EXPECT_EQ(common::ReadPlayerClock(), 5001u);
    ASSERT_EQ(sleeps.size(), 1u);
    // The player's clock stood at 5000.3 ms: 0.7 ms of it is 87.5 us.
    EXPECT_EQ(sleeps[0], 5000 * kMs + 300000 + 87500);
}

TEST_F(UserClock, QuarterSpeedsRunTheClockSlowerAndFaster) {
    struct Case {
        unsigned quarters;
        uint64_t systemNs;
        DWORD expected;
    };
    const Case cases[] = {
        {1, 100 * kMs, 5025}, {2, 100 * kMs, 5050}, {32, 100 * kMs, 5800}, {1, 2 * kMs, 5000}};
    for (const Case& c : cases) {
        SetUp();
        common::SetClockQuarters(c.quarters);
        fakeNow += c.systemNs;
        common::MarkPlatformCall();
        EXPECT_EQ(common::ReadPlayerClock(), c.expected) << c.quarters << "/4 after " << c.systemNs;
    }
    // A poll at a quarter speed sleeps four system milliseconds a millisecond:
    // from 5000.3 ms, 0.7 ms of the player's clock is 2.8 ms.
    SetUp();
    common::SetClockQuarters(1);
    EXPECT_EQ(common::ReadPlayerClock(), 5000u);
    EXPECT_EQ(common::ReadPlayerClock(), 5001u);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 5000 * kMs + 300000 + 2800000);
}

DWORD reached = 0;
int reachedCalls = 0;
void Reached(DWORD ms) {
    reached = ms;
    ++reachedCalls;
}

// A seek's run-ahead: polls move the clock on at once by a millisecond each,
// as on a machine of infinite speed, whatever the pause; other readings leave
// it; the reading that reaches the target ends it, and the clock goes on
// from the target in real time.
TEST_F(UserClock, ARunAheadPollsToItsTargetWithoutSleepingThenRunsOnFromIt) {
    reachedCalls = 0;
    common::runAheadEnded = Reached;
    common::PauseClock(true);
    common::PauseClock(false);
    common::StartRunAhead(100, 103);
    EXPECT_EQ(common::ReadPlayerClock(), 100u);
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 100u);
    EXPECT_EQ(common::ReadPlayerClock(), 101u);
    EXPECT_EQ(common::PeekPlayerClock(), 101u);
    EXPECT_EQ(common::ReadPlayerClock(), 102u);
    EXPECT_TRUE(common::RunningAhead());
    EXPECT_EQ(reachedCalls, 0);
    EXPECT_EQ(common::ReadPlayerClock(), 103u);
    EXPECT_FALSE(common::RunningAhead());
    EXPECT_EQ(reachedCalls, 1);
    EXPECT_EQ(reached, 103u);
    EXPECT_TRUE(sleeps.empty());
    fakeNow += 5 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 108u);
    common::runAheadEnded = nullptr;
}

// With a lead, a wait's first poll moves the run-ahead on from the reading
// before the wait by the lead at once (never past the target); its later
// polls, and a poll that goes on with a wait the run-ahead began inside,
// move it by one.
TEST_F(UserClock, ARunAheadLeadMovesAWaitsFirstPollOnlyAndStopsAtTheTarget) {
    reachedCalls = 0;
    common::runAheadEnded = Reached;
    common::SetRunAheadLead(60);
    common::StartRunAhead(100, 250);
    EXPECT_EQ(common::ReadPlayerClock(), 100u);
    EXPECT_EQ(common::ReadPlayerClock(), 160u);
    EXPECT_EQ(common::ReadPlayerClock(), 161u);
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 161u);
    EXPECT_EQ(common::ReadPlayerClock(), 221u);
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 221u);
    EXPECT_EQ(reachedCalls, 0);
    EXPECT_EQ(common::ReadPlayerClock(), 250u);
    EXPECT_EQ(reachedCalls, 1);
    EXPECT_FALSE(common::RunningAhead());
    // Begun inside a wait: its next poll is one on.
    common::StartRunAhead(500, 0xFFFFFFFFu);
    EXPECT_EQ(common::ReadPlayerClock(), 501u);
    EXPECT_EQ(common::ReadPlayerClock(), 502u);
    EXPECT_TRUE(sleeps.empty());
    common::runAheadEnded = nullptr;
}

TEST_F(UserClock, APausedPollWakesForARunAheadAndAStepEndsItPaused) {
    common::PauseClock(true);
    common::ReadPlayerClock();
    std::atomic<DWORD> polled{0};
    std::thread poller([&] {
        common::ReadPlayerClock();
        polled = common::ReadPlayerClock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    common::StartRunAhead(7000, 0xFFFFFFFFu);
    poller.join();
    EXPECT_EQ(polled.load(), 7001u);
    common::StopRunAheadPaused();
    EXPECT_FALSE(common::RunningAhead());
    EXPECT_TRUE(common::ClockPaused());
    fakeNow += 50 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 7001u);
    common::PauseClock(false);
    fakeNow += 2 * kMs;
    common::MarkPlatformCall();
    EXPECT_EQ(common::ReadPlayerClock(), 7003u);
}

}  // namespace
