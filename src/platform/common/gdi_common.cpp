// Device-context operations that are the same on every backend off Windows:
// memory contexts over COLORREF pixel arrays, and copies from them to the
// window's pixels. (SetPixelV is inline, in the subset's header; a window
// context's batch is window.cpp's.)
#include "platform/common/gdi_common.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/window.h"
#include "platform/common/window_pixels.h"
#include "platform/platform.h"

namespace common {

static bool Allowed(const char* operation) { return gdiHook == nullptr || gdiHook(operation); }

// What a fresh memory context holds, as on Windows: a stand-in one pixel in
// size that draws nowhere.
static VeldrinBitmap stockBitmap = {nullptr, 0, 0};

// Every object made here: bitmaps with the context each is selected into (a
// bitmap lives in one context at a time), and memory contexts. They live to
// the end of the process, so the tables are never destroyed.
static std::mutex objectsLock;
static auto& bitmaps = *new std::unordered_map<VeldrinBitmap*, VeldrinDC*>;
static auto& memoryDCs = *new std::vector<VeldrinDC*>;
// Pixel arrays of released bitmaps, with their sizes in pixels, for the next
// bitmaps of the same sizes: a program that starts the player afresh
// thousands of times would otherwise map, fault in and unmap the same large
// array each time.
static auto& sparePixels = *new std::vector<std::pair<COLORREF*, size_t>>;
constexpr size_t kMaxSparePixelArrays = 4;

// Keeps a released bitmap's pixels for the next one of the same size, or
// frees them (under the lock).
static void ReleaseBitmap(VeldrinBitmap* bitmap) {
    if (sparePixels.size() < kMaxSparePixelArrays) {
        sparePixels.push_back({bitmap->pixels, (size_t)bitmap->width * bitmap->height});
    } else {
        free(bitmap->pixels);
    }
    delete bitmap;
}

// Frees every memory context and bitmap made so far, for a fresh process.
// The player itself never releases them.
static void ReleaseGdiObjects() {
    std::lock_guard<std::mutex> hold(objectsLock);
    for (auto& entry : bitmaps) ReleaseBitmap(entry.first);
    bitmaps.clear();
    for (VeldrinDC* dc : memoryDCs) delete dc;
    memoryDCs.clear();
}

void ReleaseMemoryDC(HDC dc) {
    if (!dc || dc->window) return;
    std::lock_guard<std::mutex> hold(objectsLock);
    auto found = std::find(memoryDCs.begin(), memoryDCs.end(), dc);
    if (found == memoryDCs.end()) return;
    memoryDCs.erase(found);
    auto* bitmap = (VeldrinBitmap*)dc->selected;
    auto entry = bitmaps.find(bitmap);
    if (entry != bitmaps.end()) {
        bitmaps.erase(entry);
        ReleaseBitmap(bitmap);
    }
    delete dc;
}

static const Install installed({.reset = ReleaseGdiObjects});

static void Expose(VeldrinDC* dc, VeldrinBitmap* bitmap) {
    dc->selected = bitmap;
    dc->pixels = bitmap->pixels;
    dc->width = bitmap->width;
    dc->height = bitmap->height;
    dc->stride = bitmap->width;
    bool quick = bitmap->pixels && bitmap->width == (int)kVeldrinQuickWidth &&
                 bitmap->height >= (int)kVeldrinQuickHeight;
    dc->quick = quick ? bitmap->pixels : nullptr;
}

}  // namespace common

using namespace common;

VeldrinDC veldrinNoDC = {};

COLORREF SetTextColor(HDC dc, COLORREF color) {
    common::MarkPlatformCall();
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    common::MarkPlatformCall();
    if (!Allowed("CreateCompatibleBitmap")) return nullptr;
    if (!dc || width <= 0 || height <= 0) return nullptr;
    size_t count = (size_t)width * (size_t)height;
    std::lock_guard<std::mutex> hold(objectsLock);
    COLORREF* pixels = nullptr;
    for (size_t i = 0; i < sparePixels.size(); ++i) {
        if (sparePixels[i].second == count) {
            pixels = sparePixels[i].first;
            sparePixels.erase(sparePixels.begin() + (ptrdiff_t)i);
            memset(pixels, 0, count * sizeof(COLORREF));
            break;
        }
    }
    // Starts black, as a fresh bitmap does.
    if (!pixels) pixels = (COLORREF*)calloc(count, sizeof(COLORREF));
    if (!pixels) return nullptr;
    VeldrinBitmap* bitmap = new VeldrinBitmap{pixels, width, height};
    bitmaps[bitmap] = nullptr;
    return bitmap;
}

HDC CreateCompatibleDC(HDC) {
    common::MarkPlatformCall();
    if (!Allowed("CreateCompatibleDC")) return nullptr;
    VeldrinDC* dc = new VeldrinDC{};
    Expose(dc, &stockBitmap);
    std::lock_guard<std::mutex> hold(objectsLock);
    memoryDCs.push_back(dc);
    return dc;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    common::MarkPlatformCall();
    if (!Allowed("SelectObject")) return nullptr;
    // Bitmaps go into memory contexts only.
    if (!dc || !object || dc->window) return nullptr;
    VeldrinBitmap* bitmap = (VeldrinBitmap*)object;
    VeldrinBitmap* previous = (VeldrinBitmap*)dc->selected;
    if (bitmap == previous) return previous;
    if (bitmap != &stockBitmap) {
        std::lock_guard<std::mutex> hold(objectsLock);
        auto it = bitmaps.find(bitmap);
        if (it == bitmaps.end() || it->second != nullptr) return nullptr;
        it->second = dc;
        if (previous != &stockBitmap) bitmaps[previous] = nullptr;
    } else if (previous != &stockBitmap) {
        std::lock_guard<std::mutex> hold(objectsLock);
        bitmaps[previous] = nullptr;
    }
    Expose(dc, bitmap);
    return previous;
}

COLORREF* VeldrinPixelAt(const VeldrinDC* dc, uintptr_t x, uintptr_t y) {
    if (x >= (uintptr_t)dc->width || y >= (uintptr_t)dc->height) return nullptr;
    return dc->pixels + y * (uintptr_t)dc->stride + x;
}

void FlushBatchedPixels(HDC dc) {
    if (!dc || !dc->window || !dc->batched) return;
    dc->batched = 0;
    WindowPixels window;
    bool locked = LockWindowPixels(dc->window, &window);
    bool changed = false;
    for (intptr_t y = 0; y < dc->height; ++y) {
        COLORREF* row = dc->pixels + y * dc->stride;
        for (intptr_t x = 0; x < dc->width; ++x) {
            if (!(row[x] & kBatchMark)) continue;
            if (locked && x < window.width && y < window.height) {
                window.pixels[y * window.stride + x] = row[x] & ~kBatchMark;
                changed = true;
            }
            row[x] = 0;
        }
    }
    if (!locked) return;  // the window is gone, and its pixels with it
    if (window.width != dc->width || window.height != dc->height) {
        static_cast<WindowDC*>(dc)->SizeBatch(window.width, window.height);
    }
    UnlockWindowPixels(dc->window, changed);
}

// Narrows a copy of width x height from (srcX, srcY) to (x, y) so that it
// lies within both areas. False when nothing is left.
static bool Clip(int* x, int* y, int* width, int* height, int* srcX, int* srcY, int destWidth,
                 int destHeight, int srcWidth, int srcHeight) {
    // In 64 bits: the sums of coordinates and sizes may not fit an int.
    int64_t left = 0, top = 0;
    int64_t right = *width, bottom = *height;  // relative to the copy's corner
    if (left < -(int64_t)*x) left = -(int64_t)*x;
    if (left < -(int64_t)*srcX) left = -(int64_t)*srcX;
    if (top < -(int64_t)*y) top = -(int64_t)*y;
    if (top < -(int64_t)*srcY) top = -(int64_t)*srcY;
    if (right > (int64_t)destWidth - *x) right = (int64_t)destWidth - *x;
    if (right > (int64_t)srcWidth - *srcX) right = (int64_t)srcWidth - *srcX;
    if (bottom > (int64_t)destHeight - *y) bottom = (int64_t)destHeight - *y;
    if (bottom > (int64_t)srcHeight - *srcY) bottom = (int64_t)srcHeight - *srcY;
    if (left >= right || top >= bottom) return false;
    *x += (int)left;
    *srcX += (int)left;
    *y += (int)top;
    *srcY += (int)top;
    *width = (int)(right - left);
    *height = (int)(bottom - top);
    return true;
}

static void CopyRows(COLORREF* dest, int destStride, const COLORREF* src, int srcStride, int width,
                     int height) {
    for (int row = 0; row < height; ++row) {
        memmove(dest + (size_t)row * destStride, src + (size_t)row * srcStride,
                (size_t)width * sizeof(COLORREF));
    }
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    common::MarkPlatformCall();
    // Pixels set on the window before the copy lie under it.
    FlushBatchedPixels(dest);
    if (!Allowed("BitBlt")) return FALSE;
    // Only plain copies from a memory context: all the player does.
    if (!dest || !src || src->window || rop != SRCCOPY) return FALSE;
    if (!dest->window) {
        if (Clip(&x, &y, &width, &height, &srcX, &srcY, dest->width, dest->height, src->width,
                 src->height)) {
            CopyRows(dest->pixels + (size_t)y * dest->stride + x, dest->stride,
                     src->pixels + (size_t)srcY * src->stride + srcX, src->stride, width, height);
        }
        return TRUE;
    }
    WindowPixels window;
    if (!LockWindowPixels(dest->window, &window)) return FALSE;
    bool copied = Clip(&x, &y, &width, &height, &srcX, &srcY, window.width, window.height,
                       src->width, src->height);
    if (copied) {
        CopyRows(window.pixels + (size_t)y * window.stride + x, window.stride,
                 src->pixels + (size_t)srcY * src->stride + srcX, src->stride, width, height);
    }
    UnlockWindowPixels(dest->window, copied);
    return TRUE;
}
