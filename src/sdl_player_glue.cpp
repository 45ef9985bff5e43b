// The desktop player's glue between the player and the SDL backend: the
// backend's seek starts the player's thread afresh, and this is what it
// reads and puts back of the player's globals (the backend never includes
// them).
#include "globals.h"
#include "platform/sdl/sdl_seek.h"

namespace {

void PutBack(int stream, int fullFrameLimit) {
    HWND window = g_mainWindow;
    HDC windowDC = g_windowDC;
    ResetGlobals();
    g_mainWindow = window;
    g_stream = stream;
    g_windowDC = windowDC;
    g_fullFrameLimit = fullFrameLimit;
}

const SdlPlayerHooks kPlayer = {
    .stream = [] { return g_stream; },
    .fullFrameLimit = [] { return g_fullFrameLimit; },
    .mainWindow = [] { return g_mainWindow; },
    .frameDC = [] { return g_frameDC; },
    .putBack = PutBack,
};

// Before main, so before the player starts its thread.
const bool installed = (SdlInstallPlayer(&kPlayer), true);

}  // namespace
