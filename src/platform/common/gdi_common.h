// What the shared device-context code offers the backends. A backend
// supplies nothing for it; one that must see or fail the calls installs a
// gdi hook (backend.h).
#pragma once

#include "platform/platform.h"

namespace common {

// Called on entry to CreateCompatibleBitmap, CreateCompatibleDC, SelectObject
// and BitBlt with the operation's name. False makes the call fail as if the
// system had run out of resources. Null lets every call through. The test
// double records calls and injects failures through it.
extern bool (*gdiHook)(const char* operation);

// Frees one memory context and the bitmap selected into it, for a backend
// that starts the player's thread afresh inside the same process.
void ReleaseMemoryDC(HDC dc);

}  // namespace common
