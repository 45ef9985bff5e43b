// Windows and their classes as every backend answers them: the same table of
// cases runs in one program per backend (fake, capture, sdl), so a backend
// whose hooks change an answer fails here. The answers are those of Windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/window_pixels.h"
#include "platform/platform.h"

// Puts the backend back to a process start before each case; each program
// that runs the cases has one.
void FreshBackend();

namespace {

constexpr COLORREF kWindowColour = 0x00FFFFFF;  // the class background, COLOR_WINDOW
constexpr COLORREF kDrawn = 0x00123456;

int destroyMessages = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) ++destroyMessages;
    return DefWindowProcA(window, message, wParam, lParam);
}

// A class of its own for each case: backends that keep their windows
// between cases also keep their classes.
std::string FreshClassName() {
    static int made = 0;
    return "CASE" + std::to_string(++made);
}

HWND MakeWindow(UINT classStyle, int width, int height) {
    std::string name = FreshClassName();
    WNDCLASSA wndClass = {};
    wndClass.style = classStyle;
    wndClass.lpfnWndProc = CountingProc;
    wndClass.lpszClassName = name.c_str();
    if (RegisterClassA(&wndClass) == 0) return nullptr;
    return CreateWindowExA(0, name.c_str(), "CASE", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

// The client pixel at (x, y), or 0xFFFFFFFF outside the client area or for
// a window whose pixels cannot be had.
COLORREF PixelAt(HWND window, int x, int y) {
    WindowPixels p;
    if (!LockWindowPixels(window, &p)) return 0xFFFFFFFF;
    COLORREF c = x < p.width && y < p.height ? p.pixels[y * p.stride + x] : 0xFFFFFFFF;
    UnlockWindowPixels(window, false);
    return c;
}

bool Draw(HWND window, int x, int y) {
    WindowPixels p;
    if (!LockWindowPixels(window, &p)) return false;
    p.pixels[y * p.stride + x] = kDrawn;
    UnlockWindowPixels(window, true);
    return true;
}

TEST(WindowClass, IsRefusedWithoutANameOrProcedureOrTwice) {
    FreshBackend();
    std::string name = FreshClassName();
    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = CountingProc;
    EXPECT_EQ(RegisterClassA(&wndClass), 0);  // no name
    wndClass.lpszClassName = name.c_str();
    wndClass.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassA(&wndClass), 0);  // no procedure
    wndClass.lpfnWndProc = CountingProc;
    EXPECT_NE(RegisterClassA(&wndClass), 0);
    EXPECT_EQ(RegisterClassA(&wndClass), 0);  // the name is taken
    EXPECT_EQ(CreateWindowExA(0, "NOSUCHCLASS", "CASE", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExA(0, nullptr, "CASE", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
}

TEST(Window, StartsHiddenInTheWindowColourAtItsOuterSizeLessTheFrame) {
    FreshBackend();
    HWND window = MakeWindow(CS_HREDRAW | CS_VREDRAW, 264, 139);  // client area 256 x 112
    ASSERT_NE(window, nullptr);
    WindowPixels p;
    ASSERT_TRUE(LockWindowPixels(window, &p));
    EXPECT_EQ(p.width, 256);
    EXPECT_EQ(p.height, 112);
    int others = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) others += p.pixels[y * p.stride + x] != kWindowColour;
    }
    UnlockWindowPixels(window, false);
    EXPECT_EQ(others, 0);
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));  // it was hidden
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));         // it was shown
    EXPECT_TRUE(UpdateWindow(window));
}

// What a resize leaves in the client area: a class that redraws on a change
// of width or height is erased whole; any other keeps what it showed, and
// only the new area gets the background.
struct ResizeCase {
    const char* name;
    UINT classStyle;
    int width, height;         // the new outer size
    COLORREF drawnPixelAfter;  // at (0, 0), which was drawn on before
    int clientWidth, clientHeight;
};

class Resize : public testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, LeavesTheClientAreaAsTheClassAsks) {
    FreshBackend();
    const ResizeCase& c = GetParam();
    HWND window = MakeWindow(c.classStyle, 264, 139);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Draw(window, 0, 0));
    EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER));
    WindowPixels p;
    ASSERT_TRUE(LockWindowPixels(window, &p));
    int width = p.width, height = p.height;
    UnlockWindowPixels(window, false);
    EXPECT_EQ(width, c.clientWidth);
    EXPECT_EQ(height, c.clientHeight);
    EXPECT_EQ(PixelAt(window, 0, 0), c.drawnPixelAfter);
    EXPECT_EQ(PixelAt(window, c.clientWidth - 1, c.clientHeight - 1), kWindowColour);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Resize,
    testing::Values(
        ResizeCase{"RedrawingClassWider", CS_HREDRAW | CS_VREDRAW, 400, 139, kWindowColour, 392,
                   112},
        ResizeCase{"RedrawingClassTaller", CS_VREDRAW, 264, 500, kWindowColour, 256, 473},
        ResizeCase{"RedrawingClassSameSize", CS_HREDRAW | CS_VREDRAW, 264, 139, kDrawn, 256, 112},
        ResizeCase{"PlainClassLarger", 0, 400, 500, kDrawn, 392, 473},
        ResizeCase{"PlainClassSmaller", 0, 100, 50, kDrawn, 92, 23}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST(Window, ClosingDestroysItOnceAndItsCallsFailAfterwards) {
    FreshBackend();
    HWND window = MakeWindow(CS_HREDRAW | CS_VREDRAW, 264, 139);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(GetDC(window), nullptr);
    destroyMessages = 0;
    MSG close = {};
    close.hwnd = window;
    close.message = WM_CLOSE;
    DispatchMessageA(&close);  // the procedure hands it to the default handling
    EXPECT_EQ(destroyMessages, 1);
    DispatchMessageA(&close);  // a gone window has no procedure to reach
    DefWindowProcA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(destroyMessages, 1);
    WindowPixels p;
    EXPECT_FALSE(LockWindowPixels(window, &p));
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
    EXPECT_EQ(GetDC((HWND)&destroyMessages), nullptr);  // never a window
}

}  // namespace
