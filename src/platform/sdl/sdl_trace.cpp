// A record of what reaches the window, for tests and benchmarks that must
// know which frames the player drew and on which millisecond, whatever the
// machine's load did to the wall clock. VELDRIN_TRACE names the file; one
// line per change of the window's pixels: "<timeGetTime> blit|text".
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

thread_local bool drawingText = false;
std::mutex traceLock;

int TraceFile() {
    static const int fd = [] {
        const char* path = getenv("VELDRIN_TRACE");
        if (!path || !*path) return -1;
        return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

}  // namespace

void SdlTraceText(bool on) { drawingText = on; }

void SdlTraceDraw() {
    int fd = TraceFile();
    if (fd < 0) return;
    char line[32];
    int n = snprintf(line, sizeof line, "%lu %s\n", (unsigned long)timeGetTime(),
                     drawingText ? "text" : "blit");
    // One write a line, straight to the file: the process ends with _exit.
    std::lock_guard<std::mutex> guard(traceLock);
    if (n > 0 && write(fd, line, (size_t)n) < 0) return;
}
