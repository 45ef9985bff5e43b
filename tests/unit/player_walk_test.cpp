// The walk table against the player: what the writer lays out and the walk
// command lists is what the player itself reads, read for read and seek for
// seek, through every section of each kind and past its frame limit.
#include <gtest/gtest.h>

#include <sstream>

#include "format/stream_walk.h"
#include "platform/fake/fake.h"
#include "support.h"
#include "video/video.h"
#include "writer/sample_movie.h"
#include "writer/stream_writer.h"

namespace {

struct Access {
    long offset;
    long count;  // bytes asked for a read; for a seek its origin
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << "(" << a.offset << ", " << a.count << ")";
}

// The reads and the seeks that the walk stands for, each in its order.
void AccessesOf(StreamKind kind, const std::vector<WalkEntry>& walk, std::vector<Access>* reads,
                std::vector<Access>* seeks) {
    // The player learns the file's size first.
    seeks->push_back({0, SEEK_END});
    seeks->push_back({0, SEEK_SET});
    for (size_t i = 0; i < walk.size(); ++i) {
        const WalkEntry& e = walk[i];
        switch (e.step) {
            case WALK_FIRST_READ:
            case WALK_CHUNK:
                if (e.length > 0) reads->push_back({e.offset, e.length});
                break;
            case WALK_GAP:
                seeks->push_back({e.offset + e.length, SEEK_SET});
                break;
            case WALK_SWITCH_CHUNK:
                seeks->push_back({e.offset, SEEK_SET});
                reads->push_back({e.offset, e.length});
                // On to where the walk's next piece lies.
                if (i + 1 < walk.size()) seeks->push_back({walk[i + 1].offset, SEEK_SET});
                break;
            case WALK_RECORD:
                if (kind == STREAM_LMS) {
                    reads->push_back({e.offset, e.length});
                } else {
                    reads->push_back({e.offset, kPaletteBlockSize});
                    reads->push_back({e.offset + kPaletteBlockSize, e.length - kPaletteBlockSize});
                }
                break;
        }
    }
}

// Where two lists first part, or empty when they are the same.
std::string FirstDifference(const std::vector<Access>& expected, const std::vector<Access>& seen) {
    for (size_t i = 0; i < expected.size() || i < seen.size(); ++i) {
        if (i < expected.size() && i < seen.size() && expected[i] == seen[i]) continue;
        std::ostringstream text;
        text << "at " << i << " of " << expected.size() << " expected, " << seen.size()
             << " seen: expected ";
        auto show = [&](const std::vector<Access>& list) {
            if (i < list.size()) {
                text << list[i];
            } else {
                text << "nothing";
            }
        };
        show(expected);
        text << ", seen ";
        show(seen);
        return text.str();
    }
    return "";
}

struct WalkCase {
    StreamKind kind;
    const char* name;
    int frames;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name << ", " << c.frames << " frames";
}

// Past the opening's limit of 1024, through both of the ending's switches
// and on past its first limit again, and past the LMS drawing limit of 5000.
const WalkCase kWalkCases[] = {
    {STREAM_OPENING, "opn.stm", 1100},
    {STREAM_ENDING, "goodend.stm", 3100},
    {STREAM_LMS, "live1.lms", 5100},
};

class PlayerWalk : public ::testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override { FreshProcess(); }
};

TEST_P(PlayerWalk, PlayerReadsAndSeeksAsTheWalkSays) {
    const WalkCase& c = GetParam();
    fake::ServeFile(c.name, BuildStream(c.kind, c.frames, SampleContent(c.kind)));
    fake::closeWhenIdle = false;
    ASSERT_EQ(RunWinMain(c.name), 0);
    ASSERT_EQ(fake::threads.size(), 1u);
    // Only what the playback thread does.
    fake::reads.clear();
    fake::seeks.clear();
    int exitCode = -1;
    try {
        fake::threads[0].start(fake::threads[0].param);
    } catch (const fake::ProcessExit& e) {
        exitCode = e.code;
    }
    // The stream ends right after the last record: the player stops there.
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(g_frameCount, c.frames);

    std::vector<Access> expectedReads, expectedSeeks;
    AccessesOf(c.kind, ExpectedWalk(c.kind, c.frames), &expectedReads, &expectedSeeks);
    std::vector<Access> reads, seeks;
    for (const fake::ReadCall& r : fake::reads) {
        reads.push_back({r.offset, (long)r.count});
        // Every read lies within the stream the writer laid out.
        ASSERT_EQ(r.delivered, (int)r.count) << "read at " << r.offset;
    }
    for (const fake::SeekCall& s : fake::seeks) {
        seeks.push_back({s.offset, s.origin});
        if (s.origin == SEEK_SET) {
            ASSERT_EQ(s.result, s.offset);
        }
    }
    EXPECT_EQ(FirstDifference(expectedReads, reads), "");
    EXPECT_EQ(FirstDifference(expectedSeeks, seeks), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlayerWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::to_string(info.param.kind); });

}  // namespace
