// Inside the web backend: what its parts share.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace web {

// A copy to a window: the reading before it starts the frame's hold.
void HoldStarts();
// Copies to a window so far.
int FramesCopied();
// Silences the sound before the process ends.
void StopAllSound();

}  // namespace web

// The page's trace of a test build: the clock readings, the texts, the copies
// to the window and the sound buffers, in the order they happen.
#ifdef VELDRIN_WEB_TRACE
#define WEB_TRACE(...) __VA_ARGS__
#else
#define WEB_TRACE(...)
#endif

#ifdef VELDRIN_WEB_TRACE
constexpr int kWebTrace = 1;
#else
constexpr int kWebTrace = 0;
#endif
