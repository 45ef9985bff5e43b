// Device contexts of the double: window pixels held per window, texts
// recorded, and failures injected into the shared operations.
#include <map>
#include <set>
#include <utility>

#include "platform/common/gdi_common.h"
#include "platform/common/window_pixels.h"
#include "platform/fake/fake.h"

namespace fake {

std::vector<TextCall> texts;

static std::vector<std::unique_ptr<VeldrinDC>> windowDCs;
static std::map<std::string, int> gdiCallCounts;
static std::set<std::pair<std::string, int>> gdiFailures;
static std::map<std::pair<std::string, int>, int> gdiExits;

static bool GdiHook(const char* operation) {
    calls.push_back(operation);
    int nth = ++gdiCallCounts[operation];
    auto exit = gdiExits.find({operation, nth});
    if (exit != gdiExits.end()) ExitProcess((UINT)exit->second);
    return gdiFailures.count({operation, nth}) == 0;
}

static void ResetGdi() {
    windowDCs.clear();
    texts.clear();
    gdiCallCounts.clear();
    gdiFailures.clear();
    gdiExits.clear();
    common::ReleaseGdiObjects();
    common::gdiHook = GdiHook;
}
static const bool registered = (RegisterReset(ResetGdi), common::gdiHook = GdiHook, true);

void FailGdiCall(const std::string& operation, int nth) { gdiFailures.insert({operation, nth}); }

void ExitAtGdiCall(const std::string& operation, int nth, int code) {
    gdiExits[{operation, nth}] = code;
}

Window* ClientPixels(HWND window) {
    Window* w = WindowOf(window);
    if (!w) return nullptr;
    int width = ClientWidthOf(w->width);
    int height = ClientHeightOf(w->height);
    if (width != w->clientWidth || height != w->clientHeight) {
        std::vector<COLORREF> pixels((size_t)width * height, kWindowBackground);
        for (int y = 0; y < height && y < w->clientHeight; ++y) {
            for (int x = 0; x < width && x < w->clientWidth; ++x) {
                pixels[(size_t)y * width + x] = w->pixels[(size_t)y * w->clientWidth + x];
            }
        }
        w->pixels = std::move(pixels);
        w->clientWidth = width;
        w->clientHeight = height;
    }
    return w;
}

COLORREF PixelOf(HDC dc, int x, int y) {
    if (!dc) return 0xFFFFFFFF;
    if (!dc->window) {
        if (!dc->pixels || x < 0 || y < 0 || x >= dc->width || y >= dc->height) return 0xFFFFFFFF;
        return dc->pixels[y * dc->stride + x];
    }
    Window* w = ClientPixels(dc->window);
    if (!w || x < 0 || y < 0 || x >= w->clientWidth || y >= w->clientHeight) return 0xFFFFFFFF;
    return w->pixels[(size_t)y * w->clientWidth + x];
}

}  // namespace fake

using namespace fake;

HDC GetDC(HWND window) {
    calls.push_back("GetDC");
    auto dc = std::make_unique<VeldrinDC>();
    *dc = VeldrinDC{};
    dc->window = window;
    windowDCs.push_back(std::move(dc));
    return windowDCs.back().get();
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    calls.push_back("TextOutA");
    if (!dc || !text || length < 0) return FALSE;
    texts.push_back({dc, x, y, std::string(text, (size_t)length), dc->textColor});
    return TRUE;
}

bool LockWindowPixels(HWND window, WindowPixels* out) {
    Window* w = ClientPixels(window);
    if (!w || w->destroyed) return false;
    out->pixels = w->pixels.data();
    out->width = w->clientWidth;
    out->height = w->clientHeight;
    out->stride = w->clientWidth;
    return true;
}

void UnlockWindowPixels(HWND window, bool changed) {
    Window* w = WindowOf(window);
    if (w && changed) ++w->pixelUnlocksWithChanges;
}
