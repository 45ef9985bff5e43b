/*
 * Runs the player's own playback thread on fake file, sound, drawing and clock layers and checks
 * what it read, queued and drew and how long it took. Play serves a file, lets RunWinMain set the
 * thread up, then calls the thread's start function itself, so the run is over when Play returns.
 * WalkOf turns the fake's flat log of reads into frames with their audio chunks, which the walk
 * tests compare with offsets computed from the stream layouts. The logs and the player's globals
 * are shared by the whole process, so FreshProcess comes before every new run.
 */
#include "playback/playback.h"

#include <gtest/gtest.h>
#include <string.h>

#include <optional>

#include "platform/fake/fake_wave.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "support.h"
#include "video/video.h"

namespace {

// The same name goes to the fake file and to the command line, so the player opens what was
// served.
const char* NameOf(StreamKind kind) {
    return kind == STREAM_OPENING ? "opn.stm" : kind == STREAM_ENDING ? "badend.stm" : "live1.lms";
}

// How a playback run ended.
struct Outcome {
    // Comparing an empty value with 0 gives false, so the tests that expect exit code 0 also fail
    // when the thread merely returns.
    std::optional<int> exitCode;  // empty when the thread returned
};

// Starts the player on a served file and runs its playback thread to the end
// on the test's own thread.
Outcome Play(StreamKind kind, std::vector<uint8_t> bytes) {
    fake::ServeFile(NameOf(kind), std::move(bytes));
    fake::closeWhenIdle = false;
    EXPECT_EQ(RunWinMain(NameOf(kind)), 0);
    EXPECT_EQ(fake::threads.size(), 1u);
    Outcome outcome;
    try {
        // at() throws if no thread was made, and since only ProcessExit is caught here, that fails
        // the test instead of looking like a normal end.
        fake::threads.at(0).start(fake::threads.at(0).param);
    } catch (const fake::ProcessExit& e) {
        outcome.exitCode = e.code;
    }
    return outcome;
}

// The walk depends on offsets and sizes, not on content, and zero samples convert to silence, so
// zeros do wherever only positions, counts or times matter.
Outcome PlayZeros(StreamKind kind, size_t size) { return Play(kind, std::vector<uint8_t>(size)); }

// The walk as the file saw it: each frame's record offset and the chunks
// read during its audio step.
struct Chunk {
    long offset;
    unsigned count;
};
struct Frame {
    long record;
    unsigned tileBytes;
    std::vector<Chunk> chunks;
};
struct Walk {
    std::vector<Chunk> firstRead;
    std::vector<Frame> frames;
};

// Reads are told apart by their size alone: a palette-sized read opens a record and the read after
// it is that record's tiles, while an LMS record is a single read. Other reads are audio and wait
// in pending until the next record claims them, so chunks belong to the frame that follows them.
Walk WalkOf(StreamKind kind) {
    Walk walk;
    std::vector<Chunk> pending;
    bool inRecord = false;
    for (const auto& r : fake::reads) {
        bool recordStart = kind == STREAM_LMS ? r.count == (unsigned)kLmsRecordSize
                                              : r.count == (unsigned)kPaletteBlockSize;
        // Must come before the size test's result is used, so that the read after a palette is
        // always taken as tiles, whatever its size.
        if (kind != STREAM_LMS && inRecord) {
            walk.frames.back().tileBytes = r.count;
            inRecord = false;
            continue;
        }
        if (recordStart) {
            // The palette's count only holds the place of tileBytes until the tile read replaces
            // it; for LMS it is already the whole record.
            walk.frames.push_back({r.offset, r.count, pending});
            pending.clear();
            inRecord = kind != STREAM_LMS;
        } else if (walk.frames.empty() && walk.firstRead.empty() && r.offset == 0) {
            walk.firstRead.push_back({r.offset, r.count});
        } else {
            pending.push_back({r.offset, r.count});
        }
    }
    return walk;
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override { FreshProcess(); }
};

TEST_F(Playback, OpeningWalk) {
    // Cut inside the fourth gap: frame 32's chunk step seeks past the end.
    const long size = 4 * 153600 - 5888 + 100;
    Outcome o = PlayZeros(STREAM_OPENING, size);
    ASSERT_EQ(o.exitCode, 0);
    Walk w = WalkOf(STREAM_OPENING);
    ASSERT_EQ(w.firstRead.size(), 1u);
    EXPECT_EQ(w.firstRead[0].count, 32768u);
    ASSERT_EQ(w.frames.size(), 33u);
    for (int f = 0; f < 32; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(w.frames[f].record, 153600L * (f / 8) + 32768 + 14368 * (f % 8));
        EXPECT_EQ(w.frames[f].tileBytes, 14336u);
        if (f > 0 && f % 8 == 0) {
            ASSERT_EQ(w.frames[f].chunks.size(), 1u);
            EXPECT_EQ(w.frames[f].chunks[0].offset, 153600L * (f / 8));
            EXPECT_EQ(w.frames[f].chunks[0].count, 32768u);
        } else {
            EXPECT_TRUE(w.frames[f].chunks.empty());
        }
    }
    // The chunk step before frame 32 seeks to the end; the record delivers nothing.
    ASSERT_EQ(w.frames[32].chunks.size(), 1u);
    EXPECT_EQ(w.frames[32].chunks[0].offset, 4 * 153600L);
    EXPECT_EQ(fake::reads.back().delivered, 0);
    EXPECT_EQ(g_frameCount, 33);
    // The first queue, the lone submission, and one chunk per 8 frames.
    EXPECT_EQ(fake::submissions.size(), 2u + 4u);
}

TEST_F(Playback, OpeningGoesOnWithFullSizeBlocksPastFrame1024) {
    // 129 whole groups of 8 frames and 3 more records make 1032 + 3 = 1035 frames, the last one
    // ending exactly at the end of the file.
    const long size = 129 * 153600L + 32768 + 3 * 14368;
    ASSERT_EQ(PlayZeros(STREAM_OPENING, size).exitCode, 0);
    Walk w = WalkOf(STREAM_OPENING);
    ASSERT_EQ(w.frames.size(), 1035u);
    for (int f : {1023, 1024, 1031, 1032, 1034}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(w.frames[f].record, 153600L * (f / 8) + 32768 + 14368 * (f % 8));
        EXPECT_EQ(w.frames[f].tileBytes, 14336u);
    }
    ASSERT_EQ(w.frames[1032].chunks.size(), 1u);
    EXPECT_EQ(w.frames[1032].chunks[0].offset, 153600L * 129);
}

// Where frame f's record lies in an ending stream: groups of 8 large records, then from frame 579
// groups of 15 small ones, then from 2079 large ones again. Every group is 153600 bytes after the
// one before. Frame 594, for example, is the first of the second small group: 11245584 + 153600 =
// 11399184.
long EndingRecord(int f) {
    if (f < 579) return 153600L * (f / 8) + 32784 + 14368 * (f % 8);
    if (f < 2079) return 11245584L + 153600L * ((f - 579) / 15) + 4832 * ((f - 579) % 15);
    return 26605584L + 153600L * ((f - 2079) / 8) + 14368 * ((f - 2079) % 8);
}

TEST_F(Playback, EndingWalkThroughBothSwitchesAndPastFrame3000) {
    const int frames = 3010;
    const long size = EndingRecord(frames - 1) + 14368;
    Outcome o = PlayZeros(STREAM_ENDING, size);
    ASSERT_EQ(o.exitCode, 0);
    Walk w = WalkOf(STREAM_ENDING);
    ASSERT_EQ(w.firstRead.size(), 1u);
    EXPECT_EQ(w.firstRead[0].count, 32784u);
    ASSERT_EQ((int)w.frames.size(), frames);
    int chunks = 0;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const Frame& fr = w.frames[f];
        EXPECT_EQ(fr.record, EndingRecord(f));
        EXPECT_EQ(fr.tileBytes, f >= 579 && f < 2079 ? 4800u : 14336u);
        std::vector<std::pair<long, unsigned>> expected;
        // The 16 bytes skipped here keep the chunk's end on the next record: 16 + 32768 = 32784,
        // the offset of a group's first record.
        if (f > 0 && f <= 576 && f % 8 == 0) expected.push_back({153600L * (f / 8) + 16, 32768});
        // The switch reads from the start of group 72 (72 * 153600 = 11059200), without the
        // 16-byte skip that frame 576 used in the same group.
        if (f == 579) expected.push_back({11059200, 32768});
        // Small-section chunks take all 32784 bytes up to the next record. Frame 2079 is included:
        // its chunk is the last small one, although its record is already full size.
        if (f >= 594 && f <= 2079 && (f - 579) % 15 == 0) {
            expected.push_back({153600L * (74 + (f - 594) / 15), 32784});
        }
        if (f >= 2087 && (f - 2079) % 8 == 0) {
            expected.push_back({153600L * (174 + (f - 2087) / 8) + 16, 32768});
        }
        ASSERT_EQ(fr.chunks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(fr.chunks[i].offset, expected[i].first);
            EXPECT_EQ(fr.chunks[i].count, expected[i].second);
        }
        chunks += (int)expected.size();
    }
    EXPECT_EQ(fake::submissions.size(), 2u + chunks);
    // The hundredth small chunk ends where the second full-size section begins.
    EXPECT_EQ(153600L * (74 + 99) + 32784, 26605584L);
}

TEST_F(Playback, EndingThatEndsBeforeTheSmallSectionStopsAfterFrame579) {
    // Cut between the end of frame 578's record and the small section.
    const long size = 11135088 + 5000;
    ASSERT_EQ(PlayZeros(STREAM_ENDING, size).exitCode, 0);
    EXPECT_EQ(g_frameCount, 580);
    Walk w = WalkOf(STREAM_ENDING);
    ASSERT_EQ(w.frames.size(), 580u);
    EXPECT_EQ(w.frames[579].record, 11245584);
    EXPECT_EQ(fake::reads.back().delivered, 0);
}

TEST_F(Playback, LmsWalk) {
    // An LMS group holds 12 records of 8192 bytes (98304), a gap of 2048 and a chunk of 22528 at
    // 100352, so the audio follows its frames.
    const long size = 3 * 122880L;
    ASSERT_EQ(PlayZeros(STREAM_LMS, size).exitCode, 0);
    Walk w = WalkOf(STREAM_LMS);
    EXPECT_TRUE(w.firstRead.empty());
    // Frame 36's chunk step reads the last chunk; its record delivers nothing.
    ASSERT_EQ(w.frames.size(), 37u);
    EXPECT_EQ(fake::reads.back().delivered, 0);
    for (int f = 0; f < 37; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(w.frames[f].record, 122880L * (f / 12) + 8192 * (f % 12));
        if (f > 0 && f % 12 == 0) {
            ASSERT_EQ(w.frames[f].chunks.size(), 1u);
            EXPECT_EQ(w.frames[f].chunks[0].offset, 122880L * (f / 12 - 1) + 100352);
            EXPECT_EQ(w.frames[f].chunks[0].count, 22528u);
        } else {
            EXPECT_TRUE(w.frames[f].chunks.empty());
        }
    }
}

// The value a raw sample becomes in the high byte.
uint8_t Converted(uint8_t raw) {
    uint8_t magnitude = raw & 0x7F;
    return (raw & 0x80) ? (uint8_t)(0 - magnitude) : magnitude;
}

TEST_F(Playback, FirstChunkOfEachKind) {
    for (StreamKind kind : {STREAM_OPENING, STREAM_ENDING, STREAM_LMS}) {
        SCOPED_TRACE(kind);
        FreshProcess();
        std::vector<uint8_t> bytes(200000);
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so every
        // raw sample value is converted.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 7 + 3);
        Play(kind, bytes);
        ASSERT_GE(fake::submissions.size(), 2u);
        // The first submission is the silent buffer A, the second the first chunk.
        for (uint8_t b : fake::submissions[0].bytes) ASSERT_EQ(b, 0);
        const auto& first = fake::submissions[1].bytes;
        ASSERT_EQ(first.size(), 131070u);
        for (size_t i = 0; i < 32768; ++i) {
            // An LMS stream has no audio before its first records, so its first chunk must be
            // silence even though the file holds data there.
            uint8_t expected = kind == STREAM_LMS ? 0 : Converted(bytes[i]);
            ASSERT_EQ(first[2 * i + 1], expected) << i;
            ASSERT_EQ(first[2 * i], 0) << i;
        }
        // Nothing beyond the first 32768 samples: the ending stream's 16 extra bytes are not
        // queued.
        for (size_t i = 2 * 32768; i < first.size(); ++i) ASSERT_EQ(first[i], 0) << i;
    }
}

TEST_F(Playback, StatusTextsAfterEachFrame) {
    // Exactly two frames: the position shown is 32768 + 14368 = 47136 after the first and 61504,
    // the file's size, after the second.
    const long size = 32768 + 2 * 14368;
    ASSERT_EQ(PlayZeros(STREAM_OPENING, size).exitCode, 0);
    std::vector<std::tuple<int, int, std::string>> seen;
    for (const auto& t : fake::texts) {
        EXPECT_EQ(t.color, 0x00FF0000u);
        EXPECT_EQ(t.dc, g_windowDC);
        seen.push_back({t.x, t.y, t.text});
    }
    std::vector<std::tuple<int, int, std::string>> expected = {
        {0, 400, "1"}, {0, 350, "47136"}, {80, 350, "61504"},
        {0, 400, "2"}, {0, 350, "61504"}, {80, 350, "61504"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Playback, ZeroLengthFileDrawsOneFrame) {
    ASSERT_EQ(PlayZeros(STREAM_ENDING, 0).exitCode, 0);
    EXPECT_EQ(g_frameCount, 1);
    // The first chunk is silence.
    for (uint8_t b : fake::submissions.at(1).bytes) ASSERT_EQ(b, 0);
}

struct CutCase {
    const char* what;
    StreamKind kind;
    long size;
    int frames;
};

class PlaybackCut : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override { FreshProcess(); }
};

// The end is checked after a frame, not after a chunk step. A file that stops in a gap or chunk
// therefore gets one more frame: 8 + 1 = 9 for the opening kind, 12 + 1 = 13 for LMS.
TEST_P(PlaybackCut, StopsAfterTheFrameThatMeetsTheEnd) {
    const CutCase& c = GetParam();
    ASSERT_EQ(PlayZeros(c.kind, c.size).exitCode, 0);
    EXPECT_EQ(g_frameCount, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackCut,
    ::testing::Values(CutCase{"ends after a record", STREAM_OPENING, 32768 + 3 * 14368, 3},
                      CutCase{"ends inside a record", STREAM_OPENING, 32768 + 3 * 14368 + 100, 4},
                      CutCase{"ends inside a gap", STREAM_OPENING, 147712 + 100, 9},
                      CutCase{"ends inside a chunk", STREAM_OPENING, 153600 + 1000, 9},
                      CutCase{"lms ends inside a gap", STREAM_LMS, 98304 + 10, 13},
                      CutCase{"lms ends inside a chunk", STREAM_LMS, 100352 + 10, 13},
                      CutCase{"ending ends inside the first read", STREAM_ENDING, 100, 1}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // Test names may hold only letters, digits and underscores, and isalnum needs an
            // unsigned char value to be defined.
            if (!isalnum((unsigned char)ch)) ch = '_';
        }
        return name;
    });

TEST_F(Playback, ChunkCutByTheEndIsQueuedWholeOverTheLastOne) {
    std::vector<uint8_t> bytes(153600 + 1000);
    // Both marks are below 0x80, so conversion leaves them as they are and the queued high bytes
    // can be compared directly.
    for (size_t i = 0; i < 32768; ++i) bytes[i] = 0x11;              // the first chunk
    for (size_t i = 153600; i < bytes.size(); ++i) bytes[i] = 0x22;  // the start of chunk 1
    ASSERT_EQ(Play(STREAM_OPENING, bytes).exitCode, 0);
    const auto& last = fake::submissions.back().bytes;
    EXPECT_EQ(last[2 * 999 + 1], 0x22);
    EXPECT_EQ(last[2 * 1000 + 1], 0x11);
    EXPECT_EQ(last[2 * 32767 + 1], 0x11);
}

TEST_F(Playback, EofErrorEndsPlayback) {
    fake::failEof = true;
    ASSERT_EQ(PlayZeros(STREAM_OPENING, 10 * 153600).exitCode, 0);
    EXPECT_EQ(g_frameCount, 1);
}

TEST_F(Playback, SurfaceFailureShowsErrorAndExitsMinusOne) {
    for (const char* op : {"CreateCompatibleBitmap", "CreateCompatibleDC", "SelectObject"}) {
        SCOPED_TRACE(op);
        FreshProcess();
        fake::FailGdiCall(op, 1);
        Outcome o = PlayZeros(STREAM_OPENING, 153600);
        EXPECT_EQ(o.exitCode, -1);
        ASSERT_EQ(fake::messageBoxes.size(), 1u);
        EXPECT_EQ(fake::messageBoxes[0].text, "VELDRIN");
        EXPECT_EQ(fake::messageBoxes[0].caption, "ERROR");
        EXPECT_EQ(fake::messageBoxes[0].type, (UINT)MB_OK);
        // Nothing queued shows that the surface is made before any sound is started.
        EXPECT_TRUE(fake::submissions.empty());
    }
}

TEST_F(Playback, BlitFailureEndsOnlyTheThread) {
    fake::FailGdiCall("BitBlt", 3);
    Outcome o = PlayZeros(STREAM_OPENING, 10 * 153600);
    // A failed blit makes the thread return instead of ending the process; the third frame, whose
    // blit failed, is still counted.
    EXPECT_FALSE(o.exitCode.has_value());
    EXPECT_EQ(g_frameCount, 3);
    EXPECT_TRUE(fake::messageBoxes.empty());
}

// Total clock time of a run, with and without a cost on every read.
DWORD PlayedMs(StreamKind kind, long size, DWORD readCost) {
    FreshProcess();
    fake::readCostMs = readCost;
    PlayZeros(kind, size);
    return fake::clockMs;
}

TEST_F(Playback, ChunkStepCountsAgainstTheFrameExceptForOpening) {
    // Two groups and the next chunk step of each kind.
    struct {
        StreamKind kind;
        long size;
        int chunkSteps;
    } cases[] = {{STREAM_OPENING, 2 * 153600 + 32768, 2},
                 {STREAM_ENDING, 2 * 153600 + 32784, 2},
                 {STREAM_LMS, 2 * 122880 + 100352 + 22528, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        DWORD cost = 10;
        // The two runs differ only in the cost of a read, so the subtraction leaves just the time
        // that reads added to the playback.
        DWORD extra = PlayedMs(c.kind, c.size, cost) - PlayedMs(c.kind, c.size, 0);
        DWORD firstRead = c.kind == STREAM_LMS ? 0 : cost;
        // Reads inside a frame's time change nothing; only the opening kind's
        // chunk steps lengthen their frames.
        DWORD expected = firstRead + (c.kind == STREAM_OPENING ? c.chunkSteps * cost : 0);
        EXPECT_EQ(extra, expected);
    }
}

TEST_F(Playback, FramesAreHeldForTheirDurations) {
    // 16 frames of each: ms clock readings give 125, 63 and 67 ms frames.
    struct {
        StreamKind kind;
        long size;
        int frames;
        DWORD held;
    } cases[] = {{STREAM_OPENING, 32768 + 8 * 14368, 8, 125}, {STREAM_LMS, 12 * 8192, 12, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        FreshProcess();
        fake::clockStepMs = 1;
        PlayZeros(c.kind, c.size);
        EXPECT_EQ(g_frameCount, c.frames);
        // Each frame: its hold plus the few readings between the wait and the next frame.
        DWORD total = fake::clockMs;
        // For the opening's 8 frames the total must lie between 1000 and 1024 ms, for the 12 LMS
        // frames between 756 and 792.
        EXPECT_GE(total, c.held * c.frames);
        EXPECT_LE(total, (c.held + 3) * c.frames);
    }
}

TEST_F(Playback, ClockNearItsWrapStillHoldsFramesExactly) {
    FreshProcess();
    fake::clockMs = 0xFFFFFFFFu - 300;  // wraps during the third frame
    DWORD start = fake::clockMs;
    PlayZeros(STREAM_OPENING, 32768 + 8 * 14368);
    EXPECT_EQ(g_frameCount, 8);
    // Unsigned subtraction is modulo 2^32, so the elapsed time is right even though the clock ends
    // below its start.
    DWORD elapsed = fake::clockMs - start;
    EXPECT_GE(elapsed, 125u * 8);
    EXPECT_LE(elapsed, 128u * 8);
}

}  // namespace
