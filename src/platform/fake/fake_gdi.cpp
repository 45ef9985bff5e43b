// Device contexts of the double: texts recorded, and failures injected into
// the shared operations.
#include <map>
#include <set>
#include <utility>

#include "platform/common/backend.h"
#include "platform/fake/fake.h"

namespace fake {

// Counts the shared device-context operations by name and fails or ends the process at the calls a
// test has chosen. The shared code asks GdiHook on each operation, while TextOutA logs its text
// here and PixelOf reads results back.
std::vector<TextCall> texts;

static std::map<std::string, int> gdiCallCounts;
static std::set<std::pair<std::string, int>> gdiFailures;
static std::map<std::pair<std::string, int>, int> gdiExits;

// Counts before looking up, so the first call is number 1: after FailGdiCall("BitBlt", 2) the
// first passes and the second returns false. A planned exit wins over a failure, since ExitProcess
// throws.
static bool GdiHook(const char* operation) {
    calls.push_back(operation);
    int nth = ++gdiCallCounts[operation];
    auto exit = gdiExits.find({operation, nth});
    if (exit != gdiExits.end()) ExitProcess((UINT)exit->second);
    return gdiFailures.count({operation, nth}) == 0;
}

static void ResetGdi() {
    texts.clear();
    gdiCallCounts.clear();
    gdiFailures.clear();
    gdiExits.clear();
}
static const common::Install installed({.gdi = GdiHook, .reset = ResetGdi});

void FailGdiCall(const std::string& operation, int nth) { gdiFailures.insert({operation, nth}); }

void ExitAtGdiCall(const std::string& operation, int nth, int code) {
    gdiExits[{operation, nth}] = code;
}

Window* ClientPixels(HWND window) { return WindowOf(window); }

COLORREF PixelOf(HDC dc, int x, int y) {
    if (!dc) return 0xFFFFFFFF;
    if (!dc->window) {
        if (!dc->pixels || x < 0 || y < 0 || x >= dc->width || y >= dc->height) return 0xFFFFFFFF;
        return dc->pixels[y * dc->stride + x];
    }
    Window* w = ClientPixels(dc->window);
    if (!w || x < 0 || y < 0 || x >= w->clientWidth || y >= w->clientHeight) return 0xFFFFFFFF;
    // Client rows are packed, so the width is the stride.
    return w->pixels[(size_t)y * w->clientWidth + x];
}

}  // namespace fake

using namespace fake;

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    calls.push_back("TextOutA");
    // Comes before the argument check, so batched pixels reach the window even when the call
    // fails.
    FlushBatchedPixels(dc);
    if (!dc || !text || length < 0) return FALSE;
    texts.push_back({dc, x, y, std::string(text, (size_t)length), dc->textColor});
    return TRUE;
}
