// The length of a stream from its size alone against the player itself: for
// each kind, files cut at every kind of place (inside the first read, a
// record, a gap, a chunk, on a piece's last byte and just past it, across the
// sections of an ending stream and past the frame limits) play for exactly
// the frames and the time that the size gives. The bytes are zeros: the walk
// does not look at them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "format/stream_walk.h"
#include "platform/capture/capture.h"
#include "process_reset.h"

namespace {

struct Cut {
    StreamKind kind;
    int64_t size;
    const char* where;
};

constexpr int64_t kOpeningBlock = 153600;
constexpr int64_t kLmsBlock = 122880;

const Cut kCuts[] = {
    {STREAM_OPENING, 0, "empty"},
    {STREAM_OPENING, 1, "inside the first read"},
    {STREAM_OPENING, 32768, "the first read's end"},
    {STREAM_OPENING, 32768 + 31, "inside frame 0's palette block"},
    {STREAM_OPENING, 32768 + 14368, "frame 0's record's end"},
    {STREAM_OPENING, 32768 + 14368 + 1, "one byte into frame 1"},
    {STREAM_OPENING, 147712, "group 0's end"},
    {STREAM_OPENING, 147712 + 2941, "inside gap 0"},
    {STREAM_OPENING, kOpeningBlock, "gap 0's end"},
    {STREAM_OPENING, kOpeningBlock + 20001, "inside chunk 1"},
    {STREAM_OPENING, 5 * kOpeningBlock + 32768 + 3 * 14368 - 7, "inside a record of group 5"},
    {STREAM_OPENING, 128 * kOpeningBlock + 32768 + 5 * 14368 + 999, "past the frame limit"},
    {STREAM_ENDING, 0, "empty"},
    {STREAM_ENDING, 32783, "inside the first read"},
    {STREAM_ENDING, 32784 + 14368, "frame 0's record's end"},
    {STREAM_ENDING, 147728 + 100, "inside gap 0"},
    {STREAM_ENDING, kOpeningBlock + 16 + 32767, "chunk 1's last byte"},
    {STREAM_ENDING, 11135088, "frame 578's record's end"},
    {STREAM_ENDING, 11135089, "just past frame 578"},
    {STREAM_ENDING, 11200000, "between frame 578 and the small section"},
    {STREAM_ENDING, 11245584, "the small section's start"},
    {STREAM_ENDING, 11245584 + 4832 * 7 + 2, "inside a small record"},
    {STREAM_ENDING, 73 * kOpeningBlock + 105264 + 48335, "a small gap's last byte"},
    {STREAM_ENDING, 74 * kOpeningBlock + 32784, "a small chunk's end"},
    {STREAM_ENDING, 26605584 - 1, "the last small chunk's last byte"},
    {STREAM_ENDING, 26605584, "the second full-size section's start"},
    {STREAM_ENDING, 26605584 + 2 * 14368 + 1, "inside frame 2081"},
    {STREAM_ENDING, 176 * kOpeningBlock + 147728 + 3000, "inside a gap of the second section"},
    {STREAM_ENDING, 210 * kOpeningBlock + 16 + 1234, "inside a chunk of the second section"},
    {STREAM_LMS, 0, "empty"},
    {STREAM_LMS, 1, "inside frame 0"},
    {STREAM_LMS, 8192, "frame 0's end"},
    {STREAM_LMS, 98304 + 1, "inside gap 0"},
    {STREAM_LMS, 100352 + 22527, "chunk 0's last byte"},
    {STREAM_LMS, kLmsBlock, "chunk 0's end"},
    {STREAM_LMS, 37 * kLmsBlock + 8192 * 11 + 4097, "inside a record of group 37"},
    {STREAM_LMS, 420 * kLmsBlock + 100352 + 77, "past the frame limit"},
};

void PrintTo(const Cut& cut, std::ostream* os) {
    *os << ParamsOf(cut.kind).names[0] << " of " << cut.size << " bytes, " << cut.where;
}

class StreamLengthTest : public ::testing::TestWithParam<Cut> {};

TEST_P(StreamLengthTest, TheSizeAloneGivesWhatThePlayerPlays) {
    const Cut& cut = GetParam();
    char dir[] = "/tmp/stream-length-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/" + ParamsOf(cut.kind).names[0];
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, cut.size), 0);
    close(fd);

    ResetProcess();
    capture::Handlers handlers;
    handlers.message = [](const std::string& text, const std::string&) {
        ADD_FAILURE() << "message box: " << text;
    };
    capture::Result played = capture::Run(path, handlers);
    unlink(path.c_str());
    rmdir(dir);

    StreamLength length = LengthOfSize(cut.kind, cut.size);
    EXPECT_EQ(played.exitCode, 0);
    EXPECT_EQ(length.frames, played.frames) << cut.where;
    EXPECT_EQ(length.endMs, played.endMs) << cut.where;
}

INSTANTIATE_TEST_SUITE_P(Cuts, StreamLengthTest, ::testing::ValuesIn(kCuts));

}  // namespace
