// TextOutA of the SDL backend: the status texts and the "INTER" mark drawn
// into a window's pixels, as the playback thread draws them every frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/common/window_pixels.h"
#include "platform/platform.h"

namespace {

// A client area like an enlarged player window, so every text lands inside.
constexpr int kWidth = 320;
constexpr int kHeight = 480;
std::vector<COLORREF> store((size_t)kWidth* kHeight);
HWND const kWindow = (HWND)(UINT_PTR)0x1000;

void BM_TextOut(benchmark::State& state, const char* text, int y) {
    VeldrinDC dc = {};
    dc.window = kWindow;
    dc.textColor = 0x00FF0000;
    int length = 0;
    while (text[length]) ++length;
    TextOutA(&dc, 0, y, text, length);  // the font opens and the cells render here
    for (auto _ : state) {
        TextOutA(&dc, 0, y, text, length);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_TextOut, mark, "INTER", 300);
BENCHMARK_CAPTURE(BM_TextOut, frame_count, "1234", 400);
BENCHMARK_CAPTURE(BM_TextOut, file_position, "11245584", 350);

}  // namespace

bool LockWindowPixels(HWND, WindowPixels* out) {
    *out = {store.data(), kWidth, kHeight, kWidth};
    return true;
}

void UnlockWindowPixels(HWND, bool) {}
void SdlTraceText(bool) {}

BENCHMARK_MAIN();
