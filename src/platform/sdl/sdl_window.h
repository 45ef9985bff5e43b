// Inside the SDL backend: the main window's backing store, shared between the
// thread that draws on the window's device context and the main thread that
// presents it.
#pragma once

#include "platform/platform.h"

// COLORREF pixels (0x00BBGGRR) of the window's current client area.
struct SdlWindowPixels {
    COLORREF* pixels;
    int width;
    int height;
    int stride;
};

// Locks the backing store of the window for drawing, from any thread.
// False (and nothing locked) when the window does not exist any more.
bool SdlLockWindowPixels(HWND window, SdlWindowPixels* out);
// Unlocks it; when changed, the main thread presents it soon.
void SdlUnlockWindowPixels(HWND window, bool changed);
