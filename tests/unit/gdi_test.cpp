// The shared pixel-array device contexts, on the double's windows.
#include <gtest/gtest.h>

#include "support.h"

namespace {

constexpr COLORREF kUntouched = 0x00ABCDEF;

// Pixel value that names its own place, so a copy shows where it came from.
COLORREF Tag(int x, int y) { return 0x00010000u + (COLORREF)(y * 256 + x); }

class Gdi : public ::testing::Test {
protected:
    void SetUp() override {
        FreshProcess();
        window = MakeTestWindow(264, 139);  // client area 256 x 112
        windowDC = GetDC(window);
    }

    // A memory context holding a fresh bitmap of the size.
    HDC MemoryDC(int width, int height) {
        HDC dc = CreateCompatibleDC(windowDC);
        EXPECT_NE(SelectObject(dc, CreateCompatibleBitmap(windowDC, width, height)), nullptr);
        return dc;
    }

    static void Fill(HDC dc, COLORREF color) {
        for (int y = 0; y < dc->height; ++y) {
            for (int x = 0; x < dc->width; ++x) dc->pixels[y * dc->stride + x] = color;
        }
    }

    static void FillTagged(HDC dc) {
        for (int y = 0; y < dc->height; ++y) {
            for (int x = 0; x < dc->width; ++x) dc->pixels[y * dc->stride + x] = Tag(x, y);
        }
    }

    HWND window = nullptr;
    HDC windowDC = nullptr;
};

TEST_F(Gdi, FreshBitmapIsBlackAndSelectionExposesIt) {
    HBITMAP bitmap = CreateCompatibleBitmap(windowDC, 320, 240);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(windowDC);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->window, nullptr);
    // A fresh memory context already holds a bitmap, which the selection returns.
    HGDIOBJ previous = SelectObject(dc, bitmap);
    EXPECT_NE(previous, nullptr);
    EXPECT_NE(previous, (HGDIOBJ)bitmap);
    EXPECT_EQ(dc->width, 320);
    EXPECT_EQ(dc->height, 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) ASSERT_EQ(fake::PixelOf(dc, x, y), 0u);
    }
    EXPECT_TRUE(SetPixelV(dc, 319, 239, 0x00123456));
    EXPECT_EQ(fake::PixelOf(dc, 319, 239), 0x00123456u);
    EXPECT_EQ(bitmap->pixels[239 * 320 + 319], 0x00123456u);
    // Off the bitmap nothing is written.
    EXPECT_FALSE(SetPixelV(dc, 320, 0, 1));
    EXPECT_FALSE(SetPixelV(dc, -1, 0, 1));
    EXPECT_FALSE(SetPixelV(dc, 0, 240, 1));
    // Selecting the old bitmap back hands this one back and hides its pixels.
    EXPECT_EQ(SelectObject(dc, previous), (HGDIOBJ)bitmap);
    EXPECT_FALSE(SetPixelV(dc, 0, 0, 1));
    EXPECT_EQ(bitmap->pixels[0], 0u);
}

TEST_F(Gdi, SelectionFailures) {
    HDC dc = CreateCompatibleDC(windowDC);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDC, 4, 4);
    EXPECT_EQ(SelectObject(nullptr, bitmap), nullptr);
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    // Bitmaps go into memory contexts only, and into one at a time.
    EXPECT_EQ(SelectObject(windowDC, bitmap), nullptr);
    ASSERT_NE(SelectObject(dc, bitmap), nullptr);
    HDC other = CreateCompatibleDC(windowDC);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_EQ(other->pixels, nullptr);
    // Nor can a bitmap come from a context that was never given one.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 4, 4), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(windowDC, 0, 4), nullptr);
}

TEST_F(Gdi, InjectedFailuresHitTheNthCall) {
    fake::FailGdiCall("CreateCompatibleBitmap", 1);
    fake::FailGdiCall("CreateCompatibleDC", 2);
    fake::FailGdiCall("SelectObject", 1);
    fake::FailGdiCall("BitBlt", 2);
    EXPECT_EQ(CreateCompatibleBitmap(windowDC, 8, 8), nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDC, 8, 8);
    EXPECT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(windowDC);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(CreateCompatibleDC(windowDC), nullptr);
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    EXPECT_NE(SelectObject(dc, bitmap), nullptr);
    EXPECT_TRUE(BitBlt(windowDC, 0, 0, 8, 8, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 8, 8, dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(windowDC, 0, 0, 8, 8, dc, 0, 0, SRCCOPY));
    std::vector<std::string> expected = {"GetDC",
                                         "CreateCompatibleBitmap",
                                         "CreateCompatibleBitmap",
                                         "CreateCompatibleDC",
                                         "CreateCompatibleDC",
                                         "SelectObject",
                                         "SelectObject",
                                         "BitBlt",
                                         "BitBlt",
                                         "BitBlt"};
    // The window's own calls come first.
    std::vector<std::string> tail(fake::calls.end() - (long)expected.size(), fake::calls.end());
    EXPECT_EQ(tail, expected);
}

struct ClipCase {
    const char* name;
    int x, y, width, height, srcX, srcY;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class Clip : public Gdi, public ::testing::WithParamInterface<ClipCase> {};

// Destination 10 x 6, source 8 x 5: a pixel is copied exactly where both the
// destination and its source lie within their bitmaps.
TEST_P(Clip, CopiesOnlyWhereBothAreasAre) {
    const ClipCase& c = GetParam();
    HDC dest = MemoryDC(10, 6);
    HDC src = MemoryDC(8, 5);
    Fill(dest, kUntouched);
    FillTagged(src);
    EXPECT_TRUE(BitBlt(dest, c.x, c.y, c.width, c.height, src, c.srcX, c.srcY, SRCCOPY));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            int sx = x - c.x + c.srcX, sy = y - c.y + c.srcY;
            bool copied = x >= c.x && x < (long long)c.x + c.width && y >= c.y &&
                          y < (long long)c.y + c.height && sx >= 0 && sx < 8 && sy >= 0 && sy < 5;
            EXPECT_EQ(fake::PixelOf(dest, x, y), copied ? Tag(sx, sy) : kUntouched)
                << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Clip,
    ::testing::Values(
        ClipCase{"inside", 1, 1, 3, 2, 2, 1}, ClipCase{"whole", 0, 0, 8, 5, 0, 0},
        ClipCase{"left_of_dest", -3, 0, 6, 2, 0, 0}, ClipCase{"above_dest", 2, -2, 3, 4, 0, 0},
        ClipCase{"past_dest_right_and_bottom", 7, 4, 8, 8, 0, 0},
        ClipCase{"left_of_source", 2, 1, 5, 3, -2, 0},
        ClipCase{"past_source_right_and_bottom", 0, 0, 10, 6, 5, 3},
        ClipCase{"both_sides_negative", -2, 1, 9, 9, -1, -3},
        ClipCase{"beyond_dest", 10, 0, 4, 4, 0, 0}, ClipCase{"beyond_source", 0, 0, 4, 4, 8, 0},
        ClipCase{"empty", 1, 1, 0, 3, 0, 0}, ClipCase{"negative_size", 3, 3, -2, -2, 0, 0},
        ClipCase{"huge_offsets", 2147483000, 0, 2000, 2, 0, 0}));

TEST_F(Gdi, CopyToTheWindowIsClippedToItsClientArea) {
    HDC surface = MemoryDC(320, 240);
    FillTagged(surface);
    EXPECT_TRUE(BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY));
    fake::Window* w = fake::ClientPixels(window);
    ASSERT_EQ(w->clientWidth, 256);
    ASSERT_EQ(w->clientHeight, 112);
    for (int y = 0; y < 112; ++y) {
        for (int x = 0; x < 256; ++x) ASSERT_EQ(fake::PixelOf(windowDC, x, y), Tag(x, y));
    }
    EXPECT_EQ(w->pixelUnlocksWithChanges, 1);
    // A copy that misses the client area changes nothing and shows nothing.
    EXPECT_TRUE(BitBlt(windowDC, 256, 0, 10, 10, surface, 0, 0, SRCCOPY));
    EXPECT_EQ(w->pixelUnlocksWithChanges, 1);
}

TEST_F(Gdi, EnlargedWindowKeepsItsPixelsAndShowsTheBackgroundElsewhere) {
    HDC surface = MemoryDC(320, 240);
    FillTagged(surface);
    BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY);
    SetWindowPos(window, nullptr, 0, 0, 400, 500, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(fake::PixelOf(windowDC, 255, 111), Tag(255, 111));
    EXPECT_EQ(fake::PixelOf(windowDC, 256, 111), fake::kWindowBackground);
    EXPECT_EQ(fake::PixelOf(windowDC, 0, 400), fake::kWindowBackground);
    EXPECT_EQ(fake::ClientPixels(window)->clientHeight, 473);
    BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY);
    EXPECT_EQ(fake::PixelOf(windowDC, 319, 239), Tag(319, 239));
    EXPECT_EQ(fake::PixelOf(windowDC, 320, 239), fake::kWindowBackground);
}

TEST_F(Gdi, CopyFails) {
    HDC surface = MemoryDC(320, 240);
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, 0x00EE0086));  // SRCPAINT
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 320, 240, surface, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 320, 240, nullptr, 0, 0, SRCCOPY));
    // Once the window is gone, copies to it fail.
    fake::windows[0]->destroyed = true;
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY));
}

// SetPixelV on every kind of memory context: the pixel it names and no other
// changes, to the colour's low three bytes, exactly when it lies on the
// bitmap.
struct PixelCase {
    const char* name;
    int width, height;  // the bitmap's; 0 x 0 for a context with none
    int x, y;
    bool set;
};

class PixelOnMemory : public Gdi, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelOnMemory, SetsThatPixelAlone) {
    const PixelCase& c = GetParam();
    HDC dc = c.width > 0 ? MemoryDC(c.width, c.height) : CreateCompatibleDC(windowDC);
    Fill(dc, kUntouched);
    EXPECT_EQ(SetPixelV(dc, c.x, c.y, 0x02123456), c.set ? TRUE : FALSE);
    for (int y = 0; y < dc->height; ++y) {
        for (int x = 0; x < dc->width; ++x) {
            COLORREF want = c.set && x == c.x && y == c.y ? 0x00123456 : kUntouched;
            ASSERT_EQ(dc->pixels[y * dc->stride + x], want) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PixelOnMemory,
    ::testing::Values(PixelCase{"surface_corner", 320, 240, 0, 0, true},
                      PixelCase{"surface_last", 320, 240, 319, 239, true},
                      PixelCase{"surface_right_of", 320, 240, 320, 0, false},
                      PixelCase{"surface_below", 320, 240, 0, 240, false},
                      PixelCase{"surface_negative_x", 320, 240, -1, 5, false},
                      PixelCase{"surface_negative_y", 320, 240, 5, -1, false},
                      PixelCase{"surface_far", 320, 240, 0x7FFFFFFF, -0x7FFFFFFF - 1, false},
                      // Taller than the surface: its lower rows too.
                      PixelCase{"tall_inside_surface_area", 320, 300, 100, 200, true},
                      PixelCase{"tall_below_surface_area", 320, 300, 319, 299, true},
                      PixelCase{"tall_below", 320, 300, 0, 300, false},
                      // Rows of another length.
                      PixelCase{"wide_last", 321, 240, 320, 239, true},
                      PixelCase{"wide_below", 321, 240, 320, 240, false},
                      PixelCase{"narrow", 100, 50, 99, 49, true},
                      PixelCase{"narrow_right_of", 100, 50, 100, 0, false},
                      PixelCase{"one_pixel", 1, 1, 0, 0, true},
                      PixelCase{"stock_bitmap", 0, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

TEST_F(Gdi, PixelOnANullContextIsRefused) {
    EXPECT_FALSE(SetPixelV(nullptr, 0, 0, 1));
    EXPECT_FALSE(SetPixelV(nullptr, 319, 239, 1));
}

// As GDI batches SetPixelV: the pixels wait in the context until the next
// drawing call on it, or GdiFlush.
TEST_F(Gdi, PixelsOnTheWindowWaitForAFlush) {
    EXPECT_TRUE(SetPixelV(windowDC, 255, 111, 0x02112233));
    EXPECT_FALSE(SetPixelV(windowDC, 256, 0, 0x00112233));  // off the client area
    EXPECT_FALSE(SetPixelV(windowDC, -1, 0, 0x00112233));
    EXPECT_EQ(fake::PixelOf(windowDC, 255, 111), fake::kWindowBackground);
    EXPECT_EQ(fake::ClientPixels(window)->pixelUnlocksWithChanges, 0);
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(fake::PixelOf(windowDC, 255, 111), 0x00112233u);
    EXPECT_EQ(fake::PixelOf(windowDC, 254, 111), fake::kWindowBackground);
    EXPECT_EQ(fake::ClientPixels(window)->pixelUnlocksWithChanges, 1);
    // Once flushed, a pixel is not put there again over later drawing.
    HDC surface = MemoryDC(320, 240);
    FillTagged(surface);
    BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY);
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(fake::PixelOf(windowDC, 255, 111), Tag(255, 111));
}

TEST_F(Gdi, DrawingCallsOnTheWindowFlushItsPixelsFirst) {
    HDC surface = MemoryDC(320, 240);
    FillTagged(surface);
    // Set before the copy: under it.
    SetPixelV(windowDC, 10, 10, 0x00112233);
    BitBlt(windowDC, 0, 0, 320, 240, surface, 0, 0, SRCCOPY);
    EXPECT_EQ(fake::PixelOf(windowDC, 10, 10), Tag(10, 10));
    // Set after it: over it, at the next text.
    SetPixelV(windowDC, 20, 20, 0x00445566);
    EXPECT_EQ(fake::PixelOf(windowDC, 20, 20), Tag(20, 20));
    TextOutA(windowDC, 0, 300, "x", 1);
    EXPECT_EQ(fake::PixelOf(windowDC, 20, 20), 0x00445566u);
}

TEST_F(Gdi, BatchedPixelsLeftWhenTheWindowShrankAreDropped) {
    EXPECT_TRUE(SetPixelV(windowDC, 200, 100, 0x00112233));
    EXPECT_TRUE(SetPixelV(windowDC, 5, 5, 0x00445566));
    SetWindowPos(window, nullptr, 0, 0, 108, 139, SWP_NOMOVE | SWP_NOZORDER);  // client 100 wide
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(fake::PixelOf(windowDC, 5, 5), 0x00445566u);
    // The next batch is the client area as it is now.
    EXPECT_FALSE(SetPixelV(windowDC, 100, 5, 0x00112233));
    EXPECT_TRUE(SetPixelV(windowDC, 99, 5, 0x00112233));
}

}  // namespace
