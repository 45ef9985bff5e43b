// TextOutA of the SDL backend, drawing into a stand-in for a window's pixels.
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/window_pixels.h"
#include "platform/platform.h"

// Every font the backend opens (linked with --wrap=TTF_OpenFont). With
// refuseFirstFont the first open fails, as that of a font that is not there.
std::vector<std::string> fontsOpened;
TTF_Font* lastFont = nullptr;
bool refuseFirstFont = false;

extern "C" TTF_Font* __real_TTF_OpenFont(const char* file, int points);
extern "C" TTF_Font* __wrap_TTF_OpenFont(const char* file, int points) {
    fontsOpened.push_back(file);
    if (refuseFirstFont && fontsOpened.size() == 1) return nullptr;
    lastFont = __real_TTF_OpenFont(file, points);
    return lastFont;
}

namespace {

// A 100 x 40 client area inside rows of 128, so that a write past the
// right edge shows in the spare columns.
constexpr int kWidth = 100;
constexpr int kHeight = 40;
constexpr int kStride = 128;
constexpr COLORREF kUntouched = 0x00123456;

HWND const kWindow = (HWND)(UINT_PTR)0x1000;
std::vector<COLORREF> store;
bool windowGone = false;
int locks = 0;
int changedUnlocks = 0;

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
    bool empty() const { return right < 0; }
};

// The area of the client that no longer holds kUntouched.
Box ChangedBox() {
    Box box;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (store[y * kStride + x] == kUntouched) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

class SdlText : public ::testing::Test {
protected:
    void SetUp() override {
        store.assign(kStride * kHeight, kUntouched);
        windowGone = false;
        locks = changedUnlocks = 0;
        dc = VeldrinDC{};
        dc.window = kWindow;
        dc.textColor = 0x00FF0000;
    }

    static COLORREF At(int x, int y) { return store[y * kStride + x]; }

    static void ExpectSpareColumnsUntouched() {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth; x < kStride; ++x) ASSERT_EQ(At(x, y), kUntouched) << x << "," << y;
        }
    }

    VeldrinDC dc;
};

TEST_F(SdlText, TextColourOnOpaqueWhiteInARowOfCells) {
    ASSERT_TRUE(TextOutA(&dc, 5, 3, "INTER", 5));
    Box box = ChangedBox();
    ASSERT_FALSE(box.empty()) << "the font did not load";
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 3);
    int width = box.right - box.left, height = box.bottom - box.top;
    EXPECT_EQ(width % 5, 0) << "five cells of one width";
    EXPECT_GE(height, 14);
    EXPECT_LE(height, 22);
    // Every pixel of the box lies between white and the text colour.
    int white = 0, blue = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            COLORREF p = At(x, y);
            ASSERT_EQ(p >> 16, 0xFFu) << x << "," << y;
            ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF) << x << "," << y;
            white += p == 0x00FFFFFF;
            blue += p == 0x00FF0000;
        }
    }
    EXPECT_GT(white, width * height / 2);
    EXPECT_GT(blue, 20);
    EXPECT_EQ(changedUnlocks, 1);
    EXPECT_EQ(locks, 1);
}

TEST_F(SdlText, SameTextSameCellsInAnyColour) {
    TextOutA(&dc, 0, 0, "I", 1);
    TextOutA(&dc, 50, 0, "I", 1);
    dc.textColor = 0x000000FF;
    TextOutA(&dc, 0, 20, "I", 1);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) {
            ASSERT_EQ(At(x, y), At(x + 50, y)) << x << "," << y;
            // The red text's coverage is the blue text's, channels swapped.
            COLORREF b = At(x, y), r = At(x, y + 20);
            if (b == kUntouched) continue;
            ASSERT_EQ(r & 0xFF, 0xFFu);
            ASSERT_EQ((r >> 8) & 0xFF, b & 0xFF);
        }
    }
}

TEST_F(SdlText, ClippedToTheClientArea) {
    TextOutA(&dc, -7, -5, "0123456789012", 13);
    TextOutA(&dc, 95, 35, "XYZ", 3);
    TextOutA(&dc, 2147483600, 10, "XYZ", 3);
    TextOutA(&dc, 10, -2147483600, "XYZ", 3);
    ExpectSpareColumnsUntouched();
    EXPECT_NE(At(0, 0), kUntouched);
    EXPECT_NE(At(kWidth - 1, kHeight - 1), kUntouched);
    EXPECT_EQ(At(0, kHeight - 1), kUntouched);
}

TEST_F(SdlText, NothingWhenTheWindowIsGone) {
    windowGone = true;
    EXPECT_FALSE(TextOutA(&dc, 0, 0, "INTER", 5));
    EXPECT_TRUE(ChangedBox().empty());
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "INTER", 5));
}

TEST_F(SdlText, MemoryContextGetsTheTextInItsBitmap) {
    HBITMAP bitmap = CreateCompatibleBitmap(&dc, 64, 32);
    HDC memory = CreateCompatibleDC(&dc);
    SelectObject(memory, bitmap);
    SetTextColor(memory, 0x00FF0000);
    EXPECT_TRUE(TextOutA(memory, 0, 0, "AB", 2));
    int blue = 0;
    for (int i = 0; i < 64 * 32; ++i) blue += bitmap->pixels[i] == 0x00FF0000;
    EXPECT_GT(blue, 10);
    EXPECT_EQ(bitmap->pixels[63], 0u);  // past the two cells: still black
    EXPECT_EQ(locks, 0);
}

// The backend opens its font once a process: each case of a font's finding
// needs a process of its own, as ctest runs every case.
#define SKIP_UNLESS_FONT_UNOPENED() \
    if (!fontsOpened.empty()) GTEST_SKIP() << "the font was opened before in this process"

TEST_F(SdlText, FontFoundThroughFontconfigWhereTheUsualPathHasNone) {
    SKIP_UNLESS_FONT_UNOPENED();
    refuseFirstFont = true;
    ASSERT_TRUE(TextOutA(&dc, 5, 3, "INTER", 5));
    EXPECT_FALSE(ChangedBox().empty());
    ASSERT_EQ(fontsOpened.size(), 2u);
    // The second is the face fontconfig gave: a monospaced one.
    ASSERT_NE(lastFont, nullptr) << fontsOpened[1];
    EXPECT_NE(TTF_FontFaceIsFixedWidth(lastFont), 0) << fontsOpened[1];
}

TEST_F(SdlText, NoTextWhereNeitherThePathNorFontconfigHasAFont) {
    SKIP_UNLESS_FONT_UNOPENED();
    refuseFirstFont = true;
    // A configuration that knows no font folder.
    std::string config = ::testing::TempDir() + "veldrin-no-fonts.conf";
    FILE* f = fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    fclose(f);
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    EXPECT_FALSE(TextOutA(&dc, 5, 3, "INTER", 5));
    EXPECT_TRUE(ChangedBox().empty());
    EXPECT_EQ(fontsOpened.size(), 1u);
    remove(config.c_str());
}

}  // namespace

bool LockWindowPixels(HWND window, WindowPixels* out) {
    ++locks;
    if (window != kWindow || windowGone) return false;
    *out = {store.data(), kWidth, kHeight, kStride};
    return true;
}

void UnlockWindowPixels(HWND, bool changed) { changedUnlocks += changed; }
void SdlTraceText(bool) {}
