// What the shared device-context code offers the backends. A backend
// supplies nothing for it; one that must see or fail the calls sets gdiHook.
#pragma once

namespace common {

// Called on entry to CreateCompatibleBitmap, CreateCompatibleDC, SelectObject
// and BitBlt with the operation's name. False makes the call fail as if the
// system had run out of resources. Null lets every call through. The test
// double records calls and injects failures through it.
extern bool (*gdiHook)(const char* operation);

// Frees every memory context and bitmap made so far, for a double that
// starts a fresh process. The player itself never releases them.
void ReleaseGdiObjects();

}  // namespace common
