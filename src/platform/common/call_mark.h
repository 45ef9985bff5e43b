// A per-thread count of platform calls other than the clock's: the clock
// (clock.h) tells a wait loop's back-to-back readings from readings that have
// work between them by whether this moved, the same way on every backend.
#pragma once

namespace common {

inline thread_local unsigned platformCallMark = 0;

// Every platform entry point but timeGetTime notes itself here.
inline void MarkPlatformCall() { ++platformCallMark; }

}  // namespace common
