// Files past the walk's 32-bit offsets, on the double's repeated files (the
// double's seek fails past 2^31 - 1 as the POSIX backend's does): refused at
// the start as unopenable, while the largest that fits plays on.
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

// Its end lies past what the walk's seek can reach, so it could not be
// measured: the same refusal as a file that does not open, before the window
// shows or the walk starts.
TEST_P(LargeFile, IsRefusedAsUnopenable) {
    fake::ServeRepeatedFile(NameOf(GetParam().kind), {0x5A}, GetParam().size);
    EXPECT_EQ(RunWinMain(NameOf(GetParam().kind)), 1);
    ASSERT_EQ(fake::messageBoxes.size(), 1u);
    EXPECT_EQ(fake::messageBoxes[0].text, "File Cannot Be Opened");
    EXPECT_EQ(fake::messageBoxes[0].caption, "VELDRIN 0.004(BETA)");
    EXPECT_EQ(fake::messageBoxes[0].owner, nullptr);
    EXPECT_EQ(fake::messageBoxes[0].type, (UINT)MB_OK);
    ASSERT_EQ(fake::windows.size(), 1u);
    EXPECT_FALSE(fake::windows[0]->visible);
    EXPECT_TRUE(fake::threads.empty());
    EXPECT_TRUE(fake::reads.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFile,
                         ::testing::Values(LargeCase{STREAM_OPENING, 1LL << 31},
                                           LargeCase{STREAM_ENDING, 1LL << 31},
                                           LargeCase{STREAM_LMS, 1LL << 31},
                                           LargeCase{STREAM_OPENING, (1LL << 31) + 1},
                                           LargeCase{STREAM_ENDING, (1LL << 32) + 5}));

TEST(LargeFileJustUnder, PlaysOnWithItsSize) {
    FreshProcess();
    EXPECT_EQ(PlayLarge(STREAM_OPENING, (1LL << 31) - 1, 300), kStopped);
    EXPECT_EQ(g_frameCount, 300);
    EXPECT_EQ(LastTextAt(kFileSizeTextX, kStatusTextY), "2147483647");
}

}  // namespace
