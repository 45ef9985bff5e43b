// Files past the walk's 32-bit offsets, on the double's repeated files (the
// double's seek fails past 2^31 - 1 as the POSIX backend's does).
#include <gtest/gtest.h>

#include "playback/playback.h"
#include "support.h"
#include "video/video.h"

namespace {

constexpr int kStopped = 77;

const char* NameOf(StreamKind kind) {
    return kind == STREAM_OPENING ? "opn.stm" : kind == STREAM_ENDING ? "badend.stm" : "live1.lms";
}

// Plays a file of `size` bytes of 0x5A; the double ends the run at the blit
// of frame `bound` if the walk has not ended by then.
int PlayLarge(StreamKind kind, int64_t size, int bound) {
    fake::ServeRepeatedFile(NameOf(kind), {0x5A}, size);
    fake::closeWhenIdle = false;
    fake::clockStepMs = 1000;
    fake::ExitAtGdiCall("BitBlt", bound, kStopped);
    EXPECT_EQ(RunWinMain(NameOf(kind)), 0);
    try {
        fake::threads.at(0).start(fake::threads.at(0).param);
    } catch (const fake::ProcessExit& e) {
        return e.code;
    }
    return -1000;
}

std::string LastTextAt(int x, int y) {
    std::string text;
    for (const auto& t : fake::texts) {
        if (t.x == x && t.y == y) text = t.text;
    }
    return text;
}

struct LargeCase {
    StreamKind kind;
    int64_t size;
};

class LargeFile : public ::testing::TestWithParam<LargeCase> {
protected:
    void SetUp() override { FreshProcess(); }
};

// The seek to the end fails and leaves the position at 0, so the size reads
// as 0: one frame, then the end test finds the position past it.
TEST_P(LargeFile, MeasuresAsEmptyAndPlaysOneFrame) {
    EXPECT_EQ(PlayLarge(GetParam().kind, GetParam().size, 100), 0);
    EXPECT_EQ(g_frameCount, 1);
    EXPECT_EQ(LastTextAt(kFileSizeTextX, kStatusTextY), "0");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFile,
                         ::testing::Values(LargeCase{STREAM_OPENING, 1LL << 31},
                                           LargeCase{STREAM_ENDING, 1LL << 31},
                                           LargeCase{STREAM_LMS, 1LL << 31},
                                           LargeCase{STREAM_ENDING, (1LL << 32) + 5}));

TEST(LargeFileJustUnder, PlaysOnWithItsSize) {
    FreshProcess();
    EXPECT_EQ(PlayLarge(STREAM_OPENING, (1LL << 31) - 1, 300), kStopped);
    EXPECT_EQ(g_frameCount, 300);
    EXPECT_EQ(LastTextAt(kFileSizeTextX, kStatusTextY), "2147483647");
}

}  // namespace
