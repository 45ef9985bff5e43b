/*
 * Checks DrawFrame by serving made-up stream bytes through a fake file and comparing the pixels,
 * reads, text output and globals it leaves behind. The fixture sets up a window context and a
 * larger off-screen surface filled with a marker colour, so pixels drawn in the wrong place show
 * as well as missing ones. A test calls Serve first, because DrawFrame reads from g_stream, then
 * Draw, which sets the counter and limit before drawing one frame. Further frames come from
 * calling DrawFrame directly, which carries on from the counter and file position the last call
 * left. Table-driven cases cover the colour conversion, the three tile layouts and the frame
 * limits; the later tests cover successive frames, other device contexts and truncated records.
 */
#include "video/video.h"

#include <gtest/gtest.h>

#include "playback/playback.h"
#include "shell/shell.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The left operand is taken by value, so the append works on a copy and a chain such as record +
// record leaves its operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parentheses matter: with braces the vector would hold two elements, the count and the value,
// instead of count copies of the value.
Bytes Fill(int count, uint8_t value) { return Bytes((size_t)count, value); }

// A palette block: colour words 0, 1, ... stored high byte first, the rest 0.
Bytes Palette(std::initializer_list<uint16_t> words) {
    // 32 bytes hold 16 words, so the list may have at most 16 entries.
    Bytes block(32, 0);
    int i = 0;
    for (uint16_t w : words) {
        // Word 0x0102 at index 1 becomes byte 2 = 0x01 and byte 3 = 0x02.
        block[2 * i] = (uint8_t)(w >> 8);
        block[2 * i + 1] = (uint8_t)w;
        ++i;
    }
    return block;
}

// No frame can produce it: components above 225 come from no colour word
// and no grey of the ramp.
constexpr COLORREF kUntouched = 0x00FE00FE;
// A COLORREF is 0x00BBGGRR, so the high colour byte is blue. It is the text colour SetUp gives the
// window context, and the mark is expected to come out in it.
constexpr COLORREF kBlue = 0x00FF0000;

const char* KindName(StreamKind kind) {
    return kind == STREAM_OPENING ? "opening" : kind == STREAM_ENDING ? "ending" : "lms";
}

class DrawFrameTest : public ::testing::Test {
protected:
    // The surface is 320 x 240, larger than the biggest picture in both directions, so a write
    // past a picture's edge still lands where a test can see it. The call log is cleared last so
    // that the setup's own calls are not in it.
    void SetUp() override {
        FreshProcess();
        g_mainWindow = MakeTestWindow(264, 139);
        g_windowDC = GetDC(g_mainWindow);
        SetTextColor(g_windowDC, kBlue);
        surface = CreateCompatibleDC(g_windowDC);
        SelectObject(surface, CreateCompatibleBitmap(g_windowDC, 320, 240));
        FillSurface(kUntouched);
        fake::calls.clear();
    }

    // Writes the pixel memory directly, over the full stride of each row. The marker 0x00FE00FE
    // reads the same with red and blue swapped, so the direct write does not depend on the channel
    // order.
    void FillSurface(COLORREF color) {
        for (int i = 0; i < surface->height * surface->stride; ++i) surface->pixels[i] = color;
    }

    // Puts the bytes behind g_stream, positioned at the start. Binary mode keeps bytes such as
    // 0x1A and 0x0D 0x0A from being treated as text. A failed ASSERT here returns from Serve only;
    // the calling test goes on.
    void Serve(const Bytes& bytes) {
        fake::ServeFile("movie", bytes);
        g_stream = _open("movie", _O_RDONLY | _O_BINARY);
        ASSERT_GE(g_stream, 0);
    }

    // One frame of the kind, with the counter and limit as given.
    void Draw(StreamKind kind, int frameCount, int limit) {
        // Both globals are inputs of DrawFrame: the counter is compared with the limit to choose
        // the record size, or whether to draw at all. The counter is one higher afterwards.
        g_frameCount = frameCount;
        g_fullFrameLimit = limit;
        DrawFrame(surface, kind);
    }

    COLORREF Pixel(int x, int y) { return fake::PixelOf(surface, x, y); }

    // Pixels of the surface that are no longer kUntouched lie exactly in the
    // rectangle from (0, 0) to (width, height).
    void ExpectChangedArea(int width, int height) {
        // Counts the wrong pixels and reports two totals, rather than failing once for each pixel.
        // A size of 0 x 0 checks that nothing was drawn.
        int outside = 0, unchanged = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                bool changed = Pixel(x, y) != kUntouched;
                bool inside = x < width && y < height;
                if (changed && !inside) ++outside;
                if (!changed && inside) ++unchanged;
            }
        }
        EXPECT_EQ(outside, 0) << "pixels set outside " << width << "x" << height;
        EXPECT_EQ(unchanged, 0) << "pixels left unset inside " << width << "x" << height;
    }

    HDC surface = nullptr;
};

// ---- Palette ---------------------------------------------------------------

struct ColourWordCase {
    // The low three nibbles are blue, green and red from high to low, each multiplied by 15; the
    // top nibble has no effect.
    uint16_t word;
    COLORREF entry;
};

void PrintTo(const ColourWordCase& c, std::ostream* os) {
    *os << std::hex << "word 0x" << c.word << " entry 0x" << c.entry;
}

class ColourWord : public DrawFrameTest, public ::testing::WithParamInterface<ColourWordCase> {};

TEST_P(ColourWord, GivesEntry) {
    // Word 1 and word 15, drawn by the first byte's two nibbles.
    Serve(Palette({0, GetParam().word, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, GetParam().word}) +
          Bytes{0x1F} + Fill(14335, 0));
    // Byte 0x1F puts entry 1 at x = 0 and entry 15 at x = 1, so one frame tests the same word in
    // an early and in the last palette slot.
    Draw(STREAM_OPENING, 0, 1024);
    EXPECT_EQ(Pixel(0, 0), GetParam().entry) << std::hex << GetParam().word;
    EXPECT_EQ(Pixel(1, 0), GetParam().entry) << std::hex << GetParam().word;
}

// Worked case: 0x1234 drops the 1, then blue 2 x 15 = 0x1E, green 3 x 15 = 0x2D and red 4 x 15 =
// 0x3C give 0x001E2D3C. The single-channel words show that no channel leaks into another.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourWord,
    ::testing::Values(ColourWordCase{0x0102, 0x000F001E}, ColourWordCase{0x0EEE, 0x00D2D2D2},
                      ColourWordCase{0x0FFF, 0x00E1E1E1}, ColourWordCase{0x1234, 0x001E2D3C},
                      ColourWordCase{0xF000, 0x00000000}, ColourWordCase{0x000F, 0x000000E1},
                      ColourWordCase{0x00F0, 0x0000E100}, ColourWordCase{0x0F00, 0x00E10000},
                      ColourWordCase{0x8421, 0x003C1E0F}));

TEST_F(DrawFrameTest, EntryIComesFromWordIAndEntryZeroIsBlack) {
    // Word i = 0x0iii, so entry i is the grey 15 x i; word 0 would be white-ish.
    Bytes palette(32);
    for (int i = 0; i < 16; ++i) {
        // Word 5 is stored as 0x05, 0x55, giving grey 75. Word 0 is 0x0FFF, which would show as
        // 0x00E1E1E1 if entry 0 were taken from the record.
        palette[2 * i] = (uint8_t)(i == 0 ? 0x0F : i);
        palette[2 * i + 1] = (uint8_t)(i == 0 ? 0xFF : i * 0x11);
    }
    // Nibbles 0, 1, ..., 15 along the first row of the first two tiles.
    Bytes tiles = Fill(14336, 0);
    // The four bytes are 0x01, 0x23, 0x45 and 0x67, so the nibbles count up from left to right.
    for (int k = 0; k < 4; ++k) tiles[k] = (uint8_t)(0x01 + 0x22 * k);
    // A tile takes 32 bytes, so offset 32 starts the second tile and its first row continues at x
    // = 8 with nibbles 8 to 15.
    for (int k = 0; k < 4; ++k) tiles[32 + k] = (uint8_t)(0x89 + 0x22 * k);
    Serve(palette + tiles);
    Draw(STREAM_ENDING, 0, 579);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Pixel(i, 0), (COLORREF)(15 * i * 0x010101)) << i;
    EXPECT_EQ(Pixel(0, 1), 0u);
}

TEST_F(DrawFrameTest, LmsGreyRampWhateverTheRecordHolds) {
    Bytes tiles = Fill(8192, 0);
    for (int k = 0; k < 4; ++k) tiles[k] = (uint8_t)(0x01 + 0x22 * k);
    // The second row of the first tile is the fifth to eighth bytes.
    for (int k = 0; k < 4; ++k) tiles[4 + k] = (uint8_t)(0x89 + 0x22 * k);
    // An LMS record has no palette block: the 8192 tile bytes are all of it, and nibble i shows as
    // grey 16 x i, not 15 x i as in the other kinds.
    Serve(tiles);
    Draw(STREAM_LMS, 0, 5000);
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(Pixel(1, 0), 0x00101010u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Pixel(i, 0), (COLORREF)(i * 0x101010)) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(Pixel(i - 8, 1), (COLORREF)(i * 0x101010)) << i;
    EXPECT_EQ(Pixel(7, 1), 0x00F0F0F0u);
}

// ---- Tile orders and nibble order ------------------------------------------

struct TileByteCase {
    StreamKind kind;
    int frameCount;
    int limit;
    // Counted from the start of the tiles, so the 32 palette bytes of the opening and ending
    // records are not included.
    int offset;  // in the tile block
    int x, y;    // where its high nibble lands; the low nibble goes one to the right
};

void PrintTo(const TileByteCase& c, std::ostream* os) {
    *os << KindName(c.kind) << " frame " << c.frameCount << " limit " << c.limit << " byte "
        << c.offset << " at " << c.x << "," << c.y;
}

class TileByte : public DrawFrameTest, public ::testing::WithParamInterface<TileByteCase> {};

// Sets a single byte to 0x1F in an otherwise zero tile block and looks for its two pixels. Entries
// 1 and 15 have different colours, so swapped nibbles fail as surely as a wrong position.
TEST_P(TileByte, LandsAt) {
    const TileByteCase& c = GetParam();
    // Only ending streams switch to the small record, and they do so when the counter equals the
    // limit, not one frame later.
    bool small = c.kind == STREAM_ENDING && c.frameCount >= c.limit;
    int tileBytes = c.kind == STREAM_LMS ? 8192 : small ? 4800 : 14336;
    Bytes tiles = Fill(tileBytes, 0);
    tiles[c.offset] = 0x1F;
    Bytes record =
        c.kind == STREAM_LMS
            ? tiles
            : Palette({0, 0x000F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F00}) + tiles;
    Serve(record);
    Draw(c.kind, c.frameCount, c.limit);
    // Entry 1 is pure red and entry 15 pure blue where there is a palette; the LMS ramp gives 1 x
    // 16 and 15 x 16 as greys.
    COLORREF left = c.kind == STREAM_LMS ? 0x00101010 : 0x000000E1;
    COLORREF right = c.kind == STREAM_LMS ? 0x00F0F0F0 : 0x00E10000;
    EXPECT_EQ(Pixel(c.x, c.y), left);
    EXPECT_EQ(Pixel(c.x + 1, c.y), right);
    // Every other pixel of the picture is black.
    int others = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            COLORREF p = Pixel(x, y);
            // Pixels still holding the marker lie outside the picture and are accepted, which lets
            // one loop over the whole surface serve all three picture sizes.
            if (p != 0 && p != kUntouched && !(y == c.y && (x == c.x || x == c.x + 1))) ++others;
        }
    }
    EXPECT_EQ(others, 0);
}

// Wide tiles run 32 to a row, left to right and then down. Byte 1023 is byte 31 of tile 31: x = 31
// x 8 + 6 = 254, y = 7. Byte 1024 starts tile 32, at (0, 8). Byte 480 starts tile 15, at (120, 0);
// the small layout would put it at (0, 8), so that case tells the two apart.
INSTANTIATE_TEST_SUITE_P(Wide, TileByte,
                         ::testing::Values(TileByteCase{STREAM_ENDING, 0, 579, 0, 0, 0},
                                           TileByteCase{STREAM_ENDING, 0, 579, 4, 0, 1},
                                           TileByteCase{STREAM_ENDING, 0, 579, 31, 6, 7},
                                           TileByteCase{STREAM_ENDING, 0, 579, 32, 8, 0},
                                           TileByteCase{STREAM_ENDING, 0, 579, 1023, 254, 7},
                                           TileByteCase{STREAM_ENDING, 0, 579, 1024, 0, 8},
                                           TileByteCase{STREAM_ENDING, 0, 579, 14335, 254, 111},
                                           TileByteCase{STREAM_OPENING, 0, 1024, 14335, 254, 111},
                                           // Opening streams keep the wide layout past their limit.
                                           TileByteCase{STREAM_OPENING, 1024, 1024, 14335, 254,
                                                        111},
                                           TileByteCase{STREAM_OPENING, 1024, 1024, 480, 120, 0}));

// Small tiles run 15 to a row. Byte 4799 is the last byte of tile 149, which is column 14 of row
// 9: x = 112 + 6 = 118, y = 72 + 7 = 79.
INSTANTIATE_TEST_SUITE_P(Small, TileByte,
                         ::testing::Values(TileByteCase{STREAM_ENDING, 579, 579, 0, 0, 0},
                                           TileByteCase{STREAM_ENDING, 579, 579, 32, 8, 0},
                                           TileByteCase{STREAM_ENDING, 579, 579, 479, 118, 7},
                                           TileByteCase{STREAM_ENDING, 579, 579, 480, 0, 8},
                                           TileByteCase{STREAM_ENDING, 579, 579, 4799, 118, 79}));

// Banded tiles go down four, then one column to the right, in bands 32 pixels high. Byte 128
// starts tile 4, at (8, 0). A band has 64 tiles, or 2048 bytes, so byte 2048 starts the second
// band at (0, 32).
INSTANTIATE_TEST_SUITE_P(Banded, TileByte,
                         ::testing::Values(TileByteCase{STREAM_LMS, 0, 5000, 0, 0, 0},
                                           TileByteCase{STREAM_LMS, 0, 5000, 4, 0, 1},
                                           TileByteCase{STREAM_LMS, 0, 5000, 32, 0, 8},
                                           TileByteCase{STREAM_LMS, 0, 5000, 127, 6, 31},
                                           TileByteCase{STREAM_LMS, 0, 5000, 128, 8, 0},
                                           TileByteCase{STREAM_LMS, 0, 5000, 2047, 126, 31},
                                           TileByteCase{STREAM_LMS, 0, 5000, 2048, 0, 32},
                                           TileByteCase{STREAM_LMS, 0, 5000, 8191, 126, 127}));

// ---- Record sizes, pictures, mark and counter -------------------------------

struct FrameCase {
    StreamKind kind;
    int frameCount;
    int limit;
    // The palette block and the tile block are separate reads, so opening and ending frames list
    // two counts and LMS frames one.
    std::vector<unsigned> reads;  // byte counts asked, in order
    int width, height;            // picture drawn
    // Whether the text "INTER" is written to the window context, which goes with the small ending
    // frames.
    bool mark;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << KindName(c.kind) << " frame " << c.frameCount << " limit " << c.limit;
}

class Frame : public DrawFrameTest, public ::testing::WithParamInterface<FrameCase> {};

// Checks everything one call may change: the reads, the file position, the area drawn, the counter
// and the mark. The limit is checked too, since DrawFrame must leave it as it was.
TEST_P(Frame, ReadsDrawsMarksAndCounts) {
    const FrameCase& c = GetParam();
    // More than any record, so a record's size shows in the position.
    Serve(Palette({0, 0x0FFF, 0x0FFF, 0x0FFF}) + Fill(20000, 0x13));
    Draw(c.kind, c.frameCount, c.limit);

    std::vector<unsigned> asked;
    long consumed = 0;
    for (const fake::ReadCall& r : fake::reads) {
        asked.push_back(r.count);
        // Delivered bytes are summed apart from the requested ones, so a read that comes up short
        // shows even when the right count was asked for.
        consumed += r.delivered;
    }
    EXPECT_EQ(asked, c.reads);
    unsigned total = 0;
    for (unsigned n : c.reads) total += n;
    EXPECT_EQ(consumed, (long)total);
    EXPECT_EQ(fake::PositionOf(g_stream), (long)total);
    ExpectChangedArea(c.width, c.height);
    EXPECT_EQ(g_frameCount, c.frameCount + 1);
    EXPECT_EQ(g_fullFrameLimit, c.limit);
    if (c.mark) {
        // An ASSERT, because the lines after it index the first text and must not run on an empty
        // list.
        ASSERT_EQ(fake::texts.size(), 1u);
        EXPECT_EQ(fake::texts[0].dc, g_windowDC);
        EXPECT_EQ(fake::texts[0].x, 0);
        EXPECT_EQ(fake::texts[0].y, 300);
        EXPECT_EQ(fake::texts[0].text, "INTER");
        EXPECT_EQ(fake::texts[0].color, kBlue);
    } else {
        EXPECT_TRUE(fake::texts.empty());
    }
}

// The limit makes no difference to opening streams: the read sizes and the picture are the same
// before, at and far past it.
INSTANTIATE_TEST_SUITE_P(
    Opening, Frame,
    ::testing::Values(FrameCase{STREAM_OPENING, 0, 1024, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_OPENING, 1023, 1024, {32, 14336}, 256, 112, false},
                      // Past the limit: full-size records and pictures still.
                      FrameCase{STREAM_OPENING, 1024, 1024, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_OPENING, 4000, 1024, {32, 14336}, 256, 112, false}));

// Frame 2079 is full size again only because its limit is 3000; with 579 it would be small like
// frame 2078. In the last case an unsigned comparison would take -1 as a huge count and choose the
// small record.
INSTANTIATE_TEST_SUITE_P(
    Ending, Frame,
    ::testing::Values(FrameCase{STREAM_ENDING, 0, 579, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_ENDING, 578, 579, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_ENDING, 579, 579, {32, 4800}, 120, 80, true},
                      FrameCase{STREAM_ENDING, 2078, 579, {32, 4800}, 120, 80, true},
                      FrameCase{STREAM_ENDING, 2079, 3000, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_ENDING, 2999, 3000, {32, 14336}, 256, 112, false},
                      FrameCase{STREAM_ENDING, 3000, 3000, {32, 4800}, 120, 80, true},
                      // Compared as signed numbers.
                      FrameCase{STREAM_ENDING, -1, 0, {32, 14336}, 256, 112, false}));

// At the limit the record is still consumed although nothing is drawn, so the file position stays
// in step with the frame counter.
INSTANTIATE_TEST_SUITE_P(Lms, Frame,
                         ::testing::Values(FrameCase{STREAM_LMS, 0, 5000, {8192}, 128, 128, false},
                                           FrameCase{
                                               STREAM_LMS, 4999, 5000, {8192}, 128, 128, false},
                                           // Read and not drawn.
                                           FrameCase{STREAM_LMS, 5000, 5000, {8192}, 0, 0, false},
                                           FrameCase{STREAM_LMS, 5001, 5000, {8192}, 0, 0, false}));

TEST_F(DrawFrameTest, SmallFrameLeavesTheRestOfTheWidePicture) {
    // Entry 1 fills the wide frame, entry 2 the small one.
    Serve(Palette({0, 0x0111, 0x0222}) + Fill(14336, 0x11) + Palette({0, 0x0111, 0x0222}) +
          Fill(4800, 0x22));
    // Frame 578 is the last wide one. It raises the counter to 579, which makes the next call,
    // with nothing set in between, draw the small picture.
    Draw(STREAM_ENDING, 578, 579);
    DrawFrame(surface, STREAM_ENDING);
    EXPECT_EQ(g_frameCount, 580);
    // A wide record is 32 + 14336 = 14368 bytes and a small one 32 + 4800 = 4832.
    EXPECT_EQ(fake::PositionOf(g_stream), 14368 + 4832);
    for (int y = 0; y < 112; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Word 0x0222 gives 2 x 15 = 0x1E in each channel and 0x0111 gives 0x0F, so the colour
            // tells which frame drew a pixel.
            COLORREF want = x < 120 && y < 80 ? 0x001E1E1E : 0x000F0F0F;
            ASSERT_EQ(Pixel(x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(Pixel(256, 0), kUntouched);
}

TEST_F(DrawFrameTest, MarkGoesToTheWindowContextOnly) {
    Serve(Palette({0, 0x0FFF}) + Fill(4800, 0x11));
    // Cleared again after Serve, so that the exact comparison below sees just what DrawFrame logs.
    fake::calls.clear();
    Draw(STREAM_ENDING, 579, 579);
    EXPECT_EQ(fake::calls, std::vector<std::string>{"TextOutA"});
    // The window itself is untouched: the mark is a text, the picture waits
    // for the blit.
    fake::Window* w = fake::ClientPixels(g_mainWindow);
    ASSERT_NE(w, nullptr);
    // Checks that no pixel change was written back to the window, besides comparing the pixels
    // themselves.
    EXPECT_EQ(w->pixelUnlocksWithChanges, 0);
    for (COLORREF p : w->pixels) ASSERT_EQ(p, fake::kWindowBackground);
}

TEST_F(DrawFrameTest, EachCallAdvancesTheCounterByOne) {
    // Exactly three LMS records, so the fourth call below starts at the end of the file.
    Serve(Fill(3 * 8192, 0));
    for (int i = 0; i < 3; ++i) DrawFrame(surface, STREAM_LMS);
    EXPECT_EQ(g_frameCount, 3);
    // The counter counts calls, not records read, so it advances even when the file has nothing
    // left.
    g_frameCount = 5000;
    DrawFrame(surface, STREAM_LMS);  // at the end of the file: nothing read
    EXPECT_EQ(g_frameCount, 5001);
}

// ---- Other contexts ---------------------------------------------------------

// The frame surface takes SetPixelV's shortest path; every other context
// takes the general one. Both must draw the same picture.
struct OtherContextCase {
    // Also used as the test's name suffix, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    StreamKind kind;
    int frameCount, limit;
    int width, height;  // the picture
};

class OnOtherContexts : public DrawFrameTest,
                        public ::testing::WithParamInterface<OtherContextCase> {};

// Draws one record to the frame surface as the reference, then the same bytes to four other
// contexts, and compares them pixel by pixel.
TEST_P(OnOtherContexts, DrawTheSamePicture) {
    const OtherContextCase& c = GetParam();
    // Noise, so that every nibble and colour occurs.
    Bytes record(c.kind == STREAM_LMS ? 8192 : c.width == 120 ? 4832 : 14368);
    // The fixed seed gives the same noise on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and bits 16 to 23 are used because the low bits of such a
    // generator repeat after short periods.
    uint32_t state = 99;
    for (uint8_t& b : record) {
        state = state * 1103515245u + 12345u;
        b = (uint8_t)(state >> 16);
    }
    // Each DrawFrame call consumes one record. Five identical copies let the reference and the
    // four targets decode the same bytes without rewinding.
    Serve(record + record + record + record + record);  // one for each context
    Draw(c.kind, c.frameCount, c.limit);
    std::vector<COLORREF> want((size_t)c.width * c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) want[(size_t)y * c.width + x] = Pixel(x, y);
    }

    struct Target {
        const char* name;
        HDC dc;
        int width, height;
    };
    std::vector<Target> targets;
    // The 200 x 100 bitmap is smaller than the wide picture in both directions and lower than the
    // banded one, so it also checks that the overhang is clipped and does not spill into other
    // rows. The other two are larger than all three pictures.
    for (auto [w, h] : {std::pair{320, 300}, std::pair{640, 480}, std::pair{200, 100}}) {
        HDC dc = CreateCompatibleDC(g_windowDC);
        ASSERT_NE(SelectObject(dc, CreateCompatibleBitmap(g_windowDC, w, h)), nullptr);
        for (int i = 0; i < h * w; ++i) dc->pixels[i] = kUntouched;
        targets.push_back({"bitmap", dc, w, h});
    }
    targets.push_back({"window", g_windowDC, 256, 112});  // the client area
    for (const Target& t : targets) {
        // The previous call raised the counter, so it is put back for each target to draw the same
        // frame. The limit still holds the value Draw set.
        g_frameCount = c.frameCount;
        DrawFrame(t.dc, c.kind);
        // GDI may batch drawing to a window, so it is flushed before the pixels are read back.
        if (t.dc == g_windowDC) GdiFlush();
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                bool inside = x < c.width && y < c.height;
                COLORREF background = t.dc == g_windowDC ? fake::kWindowBackground : kUntouched;
                // The reference holds only the picture, so it is indexed only for points inside
                // it. Outside, the window keeps its own background, as it was not filled with the
                // marker.
                COLORREF expected = inside ? want[(size_t)y * c.width + x] : background;
                ASSERT_EQ(fake::PixelOf(t.dc, x, y), expected)
                    << t.name << " " << t.width << "x" << t.height << " at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnOtherContexts,
    ::testing::Values(OtherContextCase{"wide", STREAM_OPENING, 0, 1024, 256, 112},
                      OtherContextCase{"small", STREAM_ENDING, 579, 579, 120, 80},
                      OtherContextCase{"banded", STREAM_LMS, 0, 5000, 128, 128}),
    [](const ::testing::TestParamInfo<OtherContextCase>& info) { return info.param.name; });

// ---- Short reads ------------------------------------------------------------

TEST_F(DrawFrameTest, WhatAShortReadLeavesDecodesAsZeros) {
    // A whole frame of entry 15 first, so that leftovers of it would show.
    Bytes palette = Palette({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0FFF});
    // The second record has its full palette but only 100 of its 14336 tile bytes before the file
    // ends.
    Serve(palette + Fill(14336, 0xFF) + palette + Fill(100, 0xFF));
    Draw(STREAM_OPENING, 0, 1024);
    DrawFrame(surface, STREAM_OPENING);
    EXPECT_EQ(fake::PositionOf(g_stream), 14368 + 132);
    EXPECT_EQ(g_frameCount, 2);
    // Tile-block bytes 0-99 are the first three tiles and one row of the fourth.
    int lit = 0, black = 0;
    for (int y = 0; y < 112; ++y) {
        for (int x = 0; x < 256; ++x) {
            COLORREF p = Pixel(x, y);
            if (p == 0x00E1E1E1) ++lit;
            if (p == 0) ++black;
        }
    }
    // 100 bytes are 200 pixels: three tiles of 64 and one row of 8. Bytes left over from the first
    // frame are all 0xFF and would raise this count.
    EXPECT_EQ(lit, 200);
    EXPECT_EQ(black, 256 * 112 - 200);
    // The fourth tile spans x = 24 to 31. Its first row comes from bytes 96 to 99, the last ones
    // delivered; the row below is already zeros.
    EXPECT_EQ(Pixel(24, 0), 0x00E1E1E1u);
    EXPECT_EQ(Pixel(31, 0), 0x00E1E1E1u);
    EXPECT_EQ(Pixel(24, 1), 0u);
}

TEST_F(DrawFrameTest, RecordCutInsideThePaletteBlockDrawsBlack) {
    // Words 1-15 all 0x0FFF first; then a record cut inside word 1.
    Bytes bright(32, 0x0F);
    for (int i = 1; i < 32; i += 2) bright[i] = 0xFF;
    // The second record is three bytes long: word 0 and the high byte of word 1. The first frame
    // uses entry 1 throughout, so it leaves the whole picture at 0x00E1E1E1.
    Serve(bright + Fill(14336, 0x11) + Bytes{0x0F, 0xFF, 0x0F});
    Draw(STREAM_OPENING, 0, 1024);
    DrawFrame(surface, STREAM_OPENING);
    EXPECT_EQ(fake::PositionOf(g_stream), 14368 + 3);
    // Every tile byte is now zero as well: the whole picture is black.
    ExpectChangedArea(256, 112);
    // Since the first frame left no black pixel, black everywhere shows that the cut record was
    // drawn over the full picture and not skipped.
    for (int y = 0; y < 112; ++y) {
        for (int x = 0; x < 256; ++x) ASSERT_EQ(Pixel(x, y), 0u) << x << "," << y;
    }
}

}  // namespace
