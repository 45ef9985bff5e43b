// Inside the capture backend: what its parts share.
#pragma once

#include "platform/capture/capture.h"

namespace capture {

// The virtual time, without reading the clock.
uint32_t NowMs();
// The handlers of the run in progress.
const Handlers& CurrentHandlers();
// Rate of the device last opened, 0 if none.
uint32_t OpenedSampleRate();
// Copies to a window so far.
int FramesCopied();

}  // namespace capture
