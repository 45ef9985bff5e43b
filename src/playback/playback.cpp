#include "playback/playback.h"

int g_fullFrameLimit = kInitialFullFrameLimit;
HDC g_frameDC;

DWORD WINAPI PlaybackThread(LPVOID) {
    // Playback comes later; the window stays open until it is closed.
    return 0;
}
