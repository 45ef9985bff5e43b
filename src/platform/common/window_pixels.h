// The window's pixels, for the device-context code shared by the backends.
// The window code (window.cpp) implements the two calls; a backend hears of
// a change through WindowHooks::drawn.
#pragma once

#include "platform/platform.h"

// COLORREF pixels (0x00BBGGRR) of the window's current client area.
struct WindowPixels {
    COLORREF* pixels;
    int width;
    int height;
    int stride;
};

// Locks the window's pixels for drawing, from any thread. False, with nothing
// locked, when the window does not exist (any more).
bool LockWindowPixels(HWND window, WindowPixels* out);
// Unlocks them; when changed, the backend shows them soon.
void UnlockWindowPixels(HWND window, bool changed);

// Puts the pixels SetPixelV batched on a window context (win32_subset.h) on
// its window, clipped to the client area, and sizes the next batch to the
// client area as it is now. Nothing for a memory or null context. Every
// drawing call on a window context but SetPixelV calls it first, from the
// thread that draws on the context.
void FlushBatchedPixels(HDC dc);
