// The stream writer and the sample movie: where the pieces of each kind land,
// and that a sample's pictures and chunks read back as their numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "writer/sample_movie.h"
#include "writer/stream_writer.h"

namespace {

// Decodes a record's tile block the way the player lays tiles out, written
// here afresh so that the writer's own tile order is not taken on trust.
std::vector<Rgb> ShowRecord(StreamKind kind, RecordLayout layout, const uint8_t* record) {
    int width = layout == LAYOUT_WIDE ? 256 : layout == LAYOUT_SMALL ? 120 : 128;
    int height = layout == LAYOUT_WIDE ? 112 : layout == LAYOUT_SMALL ? 80 : 128;
    uint16_t palette[16] = {};
    const uint8_t* tiles = record;
    if (layout != LAYOUT_BANDED) {
        for (int i = 0; i < 16; ++i)
            palette[i] = static_cast<uint16_t>(record[2 * i] << 8 | record[2 * i + 1]);
        tiles += 32;
    }
    std::vector<Rgb> pixels(width * height);
    for (int n = 0; n < width * height / 64; ++n) {
        int left, top;
        if (layout == LAYOUT_BANDED) {
            left = 8 * ((n % 64) / 4);
            top = 32 * (n / 64) + 8 * (n % 4);
        } else {
            left = 8 * (n % (width / 8));
            top = 8 * (n / (width / 8));
        }
        for (int i = 0; i < 32; ++i) {
            uint8_t b = tiles[32 * n + i];
            int x = left + 2 * (i % 4);
            int y = top + i / 4;
            pixels[y * width + x] = ShownColour(kind, palette, b >> 4);
            pixels[y * width + x + 1] = ShownColour(kind, palette, b & 0x0F);
        }
    }
    return pixels;
}

int ChunkIndexAt(const std::vector<uint8_t>& stream, int offset) {
    int values[kChunkHeaderSamples];
    for (int i = 0; i < kChunkHeaderSamples; ++i) values[i] = DecodeRawSample(stream[offset + i]);
    return DecodeChunkHeader(values, kChunkHeaderSamples);
}

struct Piece {
    WalkStep step;
    int frame;
    int offset;
    int length;
    int chunk;  // chunks; for records the expected layout as RecordLayout
};

struct KindCase {
    StreamKind kind;
    int frames;
    int64_t size;
    std::vector<Piece> pieces;
};

const KindCase kKindCases[] = {
    {STREAM_OPENING,
     1030,
     19779776,
     {
         {WALK_FIRST_READ, -1, 0, 32768, 0},
         {WALK_RECORD, 0, 32768, 14368, LAYOUT_WIDE},
         {WALK_GAP, 8, 147712, 5888, -1},
         {WALK_CHUNK, 8, 153600, 32768, 1},
         {WALK_CHUNK, 72, 1382400, 32768, 9},
         {WALK_RECORD, 1023, 19640544, 14368, LAYOUT_WIDE},
         {WALK_CHUNK, 1024, 19660800, 32768, 128},
         {WALK_RECORD, 1024, 19693568, 14368, LAYOUT_WIDE},
     }},
    {STREAM_ENDING,
     2090,
     26605584 + 153600 + 3 * 14368,
     {
         {WALK_FIRST_READ, -1, 0, 32784, 0},
         {WALK_RECORD, 0, 32784, 14368, LAYOUT_WIDE},
         {WALK_GAP, 8, 147728, 5888, -1},
         {WALK_CHUNK, 8, 153616, 32768, 1},
         {WALK_CHUNK, 576, 11059216, 32768, 72},
         {WALK_RECORD, 578, 11120720, 14368, LAYOUT_WIDE},
         {WALK_SWITCH_CHUNK, 579, 11059200, 32768, 73},
         {WALK_RECORD, 579, 11245584, 4832, LAYOUT_SMALL},
         {WALK_GAP, 594, 11318064, 48336, -1},
         {WALK_CHUNK, 594, 11366400, 32784, 74},
         {WALK_RECORD, 2078, 26519632, 4832, LAYOUT_SMALL},
         {WALK_CHUNK, 2079, 26572800, 32784, 173},
         {WALK_RECORD, 2079, 26605584, 14368, LAYOUT_WIDE},
         {WALK_GAP, 2087, 26720528, 5888, -1},
         {WALK_CHUNK, 2087, 26726416, 32768, 174},
     }},
    {STREAM_LMS,
     40,
     3 * 122880 + 4 * 8192,
     {
         {WALK_FIRST_READ, -1, 0, 0, 0},
         {WALK_RECORD, 0, 0, 8192, LAYOUT_BANDED},
         {WALK_GAP, 12, 98304, 2048, -1},
         {WALK_CHUNK, 12, 100352, 22528, 1},
         {WALK_RECORD, 12, 122880, 8192, LAYOUT_BANDED},
         {WALK_CHUNK, 36, 100352 + 2 * 122880, 22528, 3},
     }},
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << "kind " << c.kind << ", " << c.frames << " frames";
}

class KindLayout : public ::testing::TestWithParam<KindCase> {};

// Each key piece is in the walk where the player meets it, and the written
// stream holds there what belongs there: chunks start with their own index,
// records show their own frame.
TEST_P(KindLayout, KeyPiecesLandWhereTheWalkReadsThem) {
    const KindCase& c = GetParam();
    std::vector<WalkEntry> walk = ExpectedWalk(c.kind, c.frames);
    std::vector<uint8_t> stream = BuildStream(c.kind, c.frames, SampleContent(c.kind));
    ASSERT_EQ(static_cast<int64_t>(stream.size()), c.size);
    EXPECT_EQ(StreamSize(c.kind, c.frames), c.size);

    for (const Piece& piece : c.pieces) {
        SCOPED_TRACE(std::string(WalkStepName(piece.step)) + " of frame " +
                     std::to_string(piece.frame));
        auto found = std::find_if(walk.begin(), walk.end(), [&](const WalkEntry& e) {
            return e.step == piece.step && e.frame == piece.frame;
        });
        ASSERT_NE(found, walk.end());
        EXPECT_EQ(found->offset, piece.offset);
        EXPECT_EQ(found->length, piece.length);
        if (piece.step == WALK_RECORD) {
            ASSERT_EQ(found->layout, piece.chunk);
            int width = LayoutWidth(found->layout);
            std::vector<Rgb> shown = ShowRecord(c.kind, found->layout, &stream[piece.offset]);
            EXPECT_EQ(DecodeFrameCode(shown.data(), width, width, LayoutHeight(found->layout)),
                      piece.frame);
        } else if (piece.step != WALK_GAP) {
            EXPECT_EQ(found->chunk, piece.chunk);
            if (piece.length > 0) {
                // The switch chunk plays 16 silent samples, then chunk 72 again.
                int at = piece.step == WALK_SWITCH_CHUNK ? piece.offset + 16 : piece.offset;
                int expected = piece.step == WALK_SWITCH_CHUNK ? piece.chunk - 1 : piece.chunk;
                EXPECT_EQ(ChunkIndexAt(stream, at), expected);
            }
        } else {
            for (int i = 0; i < piece.length; ++i) {
                ASSERT_EQ(stream[piece.offset + i], FillerByte(piece.offset + i)) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindLayout, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::to_string(info.param.kind); });

// Every piece but the switch chunk starts where the one before it ended, so
// a stream has no byte that the writer did not place on purpose, and the
// first section's chunks lie every 153600 bytes in every kind's own block.
TEST(StreamWalk, PiecesFollowOneAnotherAndEndWithTheLastRecord) {
    for (StreamKind kind : {STREAM_OPENING, STREAM_ENDING, STREAM_LMS}) {
        std::vector<WalkEntry> walk = ExpectedWalk(kind, 3100);
        int64_t end = 0;
        int records = 0;
        for (const WalkEntry& e : walk) {
            if (e.step == WALK_SWITCH_CHUNK) continue;
            bool afterSwitch = e.step == WALK_RECORD && e.offset == 11245584;
            if (!afterSwitch) {
                ASSERT_EQ(e.offset, end) << WalkStepName(e.step) << " " << e.frame;
            }
            end = static_cast<int64_t>(e.offset) + e.length;
            if (e.step == WALK_RECORD) {
                ASSERT_EQ(e.frame, records++);
            }
        }
        EXPECT_EQ(records, 3100);
        EXPECT_EQ(end, StreamSize(kind, 3100));
    }
}

// The mended course of an ending stream: one switch, and from frame 2079 on
// full-size frames in 8-record blocks, frame 3000 included.
TEST(StreamWalk, EndingStreamSwitchesOnceAndStaysFullSizeFromTheReturn) {
    std::vector<WalkEntry> walk = ExpectedWalk(STREAM_ENDING, 3010);
    int switches = 0;
    std::map<int, const WalkEntry*> records;
    for (const WalkEntry& e : walk) {
        if (e.step == WALK_SWITCH_CHUNK) ++switches;
        if (e.step == WALK_RECORD) records[e.frame] = &e;
    }
    EXPECT_EQ(switches, 1);
    const WalkEntry& frame3000 = *records.at(3000);
    EXPECT_EQ(frame3000.layout, LAYOUT_WIDE);
    EXPECT_EQ(frame3000.offset, 26605584 + 153600 * 115 + 14368);
    EXPECT_FLOAT_EQ(frame3000.duration, 0.125f);
    EXPECT_FLOAT_EQ(records.at(2078)->duration, 1.0f / 15.0f);
}

// What the ending stream skips holds filler, except the 16 bytes its switch
// chunk reads back, which sound as silence.
// Frame starts and the length of a stream from its size are one rule: a
// stream of n frames ends where frame n would start, and every kind's frames
// last what the player's wait makes of their durations.
TEST(FrameTiming, StartsAgreeWithTheLengthOfTheStream) {
    const struct {
        StreamKind kind;
        int frames;
        std::vector<uint32_t> lasting;  // ms each frame lasts, from the first
        int from;
    } cases[] = {
        {STREAM_OPENING, 40, {125, 125, 125, 126, 126}, 0},
        {STREAM_ENDING, 2100, {67, 67, 67}, 600},
        {STREAM_LMS, 300, {63, 63, 63}, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> starts = FrameStarts(c.kind, c.frames);
        ASSERT_EQ(starts.size(), static_cast<size_t>(c.frames) + 1);
        EXPECT_EQ(starts[0], 0u);
        StreamLength length = LengthOfSize(c.kind, StreamSize(c.kind, c.frames));
        EXPECT_EQ(length.frames, c.frames) << "kind " << c.kind;
        EXPECT_EQ(length.endMs, starts.back()) << "kind " << c.kind;
        for (size_t i = 0; i < c.lasting.size(); ++i) {
            EXPECT_EQ(starts[c.from + i + 1] - starts[c.from + i], c.lasting[i])
                << "kind " << c.kind << " frame " << c.from + i;
        }
    }
    // The end found in a jump is the one found stepping from the start, for
    // every kind's duration at starts up to the longest stream's length.
    for (float duration : {0.125f, 1.0f / 15.0f, 0.0625f, 0.01f, 0.001f}) {
        for (uint32_t start = 0; start < 14100000; start += 997) {
            for (uint32_t at : {start, start + 1, start + 999}) {
                const float from = (float)((double)at * (double)0.001f);
                uint32_t stepped = at;
                while ((double)stepped * (double)0.001f - (double)from < (double)duration) {
                    ++stepped;
                }
                EXPECT_EQ(FrameEndMs(at, duration), stepped) << at << " ms, " << duration << " s";
            }
        }
    }
    // LMS frames 120 and 240 start on whole multiples of 40 ms.
    std::vector<uint32_t> lms = FrameStarts(STREAM_LMS, 241);
    EXPECT_EQ(lms[120], 7560u);
    EXPECT_EQ(lms[240], 15120u);
}

// A stream written as its frames come, ended where they stop, is the stream
// of that many frames, byte for byte: also an ending that stops just before
// or after its switch, whose gap's last bytes depend on whether it comes.
TEST(StreamWriter, StreamAsItComesEqualsTheStreamOfItsFrames) {
    const struct {
        StreamKind kind;
        int frames;
    } cases[] = {{STREAM_OPENING, 0},  {STREAM_OPENING, 17}, {STREAM_ENDING, 577},
                 {STREAM_ENDING, 579}, {STREAM_ENDING, 580}, {STREAM_LMS, 30}};
    for (const auto& c : cases) {
        StreamContent content = SampleContent(c.kind);
        std::vector<uint8_t> whole = BuildStream(c.kind, c.frames, content);
        std::vector<uint8_t> streamed;
        int written = -1;
        std::vector<int> asked;
        bool ok = WriteStreamAsItComes(
            c.kind, 700,
            [&](int frame) {
                asked.push_back(frame);
                return frame < c.frames;
            },
            content,
            [&](const uint8_t* data, size_t size) {
                streamed.insert(streamed.end(), data, data + size);
                return true;
            },
            &written);
        EXPECT_TRUE(ok);
        EXPECT_EQ(written, c.frames) << "kind " << c.kind;
        EXPECT_TRUE(streamed == whole)
            << "kind " << c.kind << ", " << c.frames << " frames: " << streamed.size()
            << " bytes for " << whole.size();
        // It stops on the first frame that is not there.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back() >= c.frames, true);
    }
}

TEST(StreamWriter, EndingStreamFillsWhatItsWalkPassesOver) {
    std::vector<uint8_t> stream = BuildStream(STREAM_ENDING, 580, SampleContent(STREAM_ENDING));
    ASSERT_EQ(stream.size(), 11245584u + 4832u);
    for (int offset = 32768; offset < 32784; ++offset)
        EXPECT_EQ(stream[offset], FillerByte(offset));
    EXPECT_EQ(std::string(stream.begin() + 32768, stream.begin() + 32784), "--skipped-bytes-");
    for (int offset = 11059200; offset < 11059216; ++offset) EXPECT_EQ(stream[offset], 0) << offset;
    for (int offset = 11135088; offset < 11245584; ++offset) {
        ASSERT_EQ(stream[offset], FillerByte(offset)) << offset;
    }
}

// The tile order of each layout, at the bytes whose place is easiest to get
// wrong: a picture with two marked pixels must come out as one marked byte.
TEST(StreamWriter, RecordTilesFollowEachLayout) {
    struct Case {
        RecordLayout layout;
        int byte;
        int x, y;
    } cases[] = {
        {LAYOUT_WIDE, 32, 8, 0},    {LAYOUT_WIDE, 1024, 0, 8},     {LAYOUT_WIDE, 14335, 254, 111},
        {LAYOUT_SMALL, 480, 0, 8},  {LAYOUT_SMALL, 4799, 118, 79}, {LAYOUT_BANDED, 32, 0, 8},
        {LAYOUT_BANDED, 128, 8, 0}, {LAYOUT_BANDED, 2048, 0, 32},  {LAYOUT_BANDED, 8191, 126, 127},
    };
    uint16_t palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = static_cast<uint16_t>(0x1000 * i + i);
    for (const Case& c : cases) {
        int width = LayoutWidth(c.layout);
        std::vector<uint8_t> pixels(width * LayoutHeight(c.layout), 0);
        pixels[c.y * width + c.x] = 0x1;
        pixels[c.y * width + c.x + 1] = 0xF;
        std::vector<uint8_t> record(RecordBytes(c.layout), 0xEE);
        EncodeRecord(c.layout, palette, pixels.data(), record.data());
        int tiles = c.layout == LAYOUT_BANDED ? 0 : 32;
        if (tiles) {
            EXPECT_EQ(record[6], 0x30);  // word 3, high byte first
            EXPECT_EQ(record[7], 0x03);
        }
        for (int i = tiles; i < static_cast<int>(record.size()); ++i) {
            ASSERT_EQ(record[i], i - tiles == c.byte ? 0x1F : 0)
                << c.layout << " byte " << i - tiles;
        }
    }
}

// The picture's code reads back as the frame in every layout and palette,
// also from the 120 x 80 corner alone; a damaged or blank code reads as none.
TEST(SamplePicture, CodeReadsBackAsItsFrame) {
    struct Case {
        StreamKind kind;
        RecordLayout layout;
    } layouts[] = {
        {STREAM_OPENING, LAYOUT_WIDE}, {STREAM_ENDING, LAYOUT_SMALL}, {STREAM_LMS, LAYOUT_BANDED}};
    for (const Case& c : layouts) {
        for (int frame : {0, 1, 7, 578, 579, 2079, 4095, 4096, 123456, kSampleMaxFrame}) {
            Picture picture = SamplePicture(c.kind, c.layout, frame);
            std::vector<Rgb> shown;
            for (uint8_t index : picture.pixels)
                shown.push_back(ShownColour(c.kind, picture.palette, index));
            EXPECT_EQ(DecodeFrameCode(shown.data(), picture.width, 120, 80), frame)
                << c.layout << " frame " << frame;
            // One cell turned over: bit 0 of the frame, or the marker.
            for (int x : {3 * 8 + 4, 4}) {
                std::vector<Rgb> damaged = shown;
                Rgb& cell = damaged[4 * picture.width + x];
                cell = cell.r > 128 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                EXPECT_EQ(DecodeFrameCode(damaged.data(), picture.width, 120, 80), -1);
            }
        }
    }
    std::vector<Rgb> black(120 * 80, Rgb{0, 0, 0});
    EXPECT_EQ(DecodeFrameCode(black.data(), 120, 120, 80), -1);
}

// A small frame leaves the last full-size frame around it on screen, and an
// LMS stream past its limit keeps its last drawn picture.
TEST(SamplePicture, ScreenKeepsWhatLaterFramesDoNotCover) {
    int width, height;
    std::vector<Rgb> small = SampleScreen(STREAM_ENDING, 600, &width, &height);
    std::vector<Rgb> lastWide = SampleScreen(STREAM_ENDING, 578, &width, &height);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 112);
    EXPECT_EQ(DecodeFrameCode(small.data(), width, width, height), 600);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x < 120 && y < 80) continue;
            ASSERT_EQ(small[y * width + x], lastWide[y * width + x]) << x << "," << y;
        }
    }
    std::vector<Rgb> past = SampleScreen(STREAM_LMS, 5003, &width, &height);
    EXPECT_EQ(DecodeFrameCode(past.data(), width, width, height), 4999);
}

// Each chunk starts with its index, and the tone after it never comes near
// the header's extremes.
TEST(SampleChunk, HeaderNamesTheChunkAndTheToneStaysBelowIt) {
    for (int chunk : {0, 1, 72, 173, 64 * 64 * 64 + 5}) {
        std::vector<uint8_t> raw(32784);
        SampleChunk(STREAM_ENDING, chunk, static_cast<int>(raw.size()), raw.data());
        EXPECT_EQ(ChunkIndexAt(raw, 0), chunk);
        int loudest = 0;
        for (size_t i = kChunkHeaderSamples; i < raw.size(); ++i) {
            loudest = std::max(loudest, std::abs(DecodeRawSample(raw[i])));
        }
        EXPECT_GT(loudest, 40);
        EXPECT_LT(loudest, 64);
    }
}

}  // namespace
