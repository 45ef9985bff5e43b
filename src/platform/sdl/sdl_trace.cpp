// A record of what reaches the window and the sound device, for tests and
// benchmarks that must know which frames the player drew, which buffers it
// wrote and on which millisecond, whatever the machine's load did to the wall
// clock. VELDRIN_TRACE names the file; one line per change of the window's
// pixels, "<timeGetTime> blit|text", and per buffer written to a sound
// device, "<timeGetTime> wave <its first samples>", and "<ms> unstarted"
// when a reset takes back a buffer whose first sample never reached the
// device (so its opening was not heard). The player's clock
// readings are there too, all but a wait loop's: "<reading> read" for a
// reading that follows other work, and "<reading> wait" for the last reading
// of each run of back-to-back ones, the one its wait ended on (written when
// the thread next reads the clock after other work). A seek notes
// "<ms> restart" when the player's thread starts afresh, "<ms> seeked <us>"
// when it reached its target (with the microseconds since it was asked for)
// and "<ms> stepped" when a frame step is on screen. A change of speed notes
// "<ms> speed <quarters> <system ms>", both clocks at the change, and the
// user's mute "<ms> muted" or "<ms> unmuted". While a seek runs ahead
// its lines are kept and written at its end (or the process's), at once: a
// seek passes thousands of frames.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/common/clock.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

thread_local bool drawingText = false;
std::mutex traceLock;
// Under traceLock: lines kept while held.
bool held = false;
std::string kept;

// Under traceLock.
void Write(int fd, const char* text, size_t n) {
    if (held) {
        kept.append(text, n);
        return;
    }
    if (write(fd, text, n) < 0) return;
}

int TraceFile() {
    static const int fd = [] {
        const char* path = getenv("VELDRIN_TRACE");
        if (!path || !*path) return -1;
        return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

void Line(int fd, unsigned long ms, const char* what) {
    char line[32];
    int n = snprintf(line, sizeof line, "%lu %s\n", ms, what);
    // One write a line, straight to the file: the process ends with _exit.
    std::lock_guard<std::mutex> guard(traceLock);
    if (n > 0) Write(fd, line, (size_t)n);
}

thread_local bool waiting = false;
thread_local DWORD waitedTo = 0;

void ClockRead(DWORD reading, bool polled) {
    if (polled) {
        waiting = true;
        waitedTo = reading;
        return;
    }
    int fd = TraceFile();
    if (waiting) Line(fd, waitedTo, "wait");
    waiting = false;
    Line(fd, reading, "read");
}

}  // namespace

void SdlTraceStart() {
    if (TraceFile() >= 0) common::clockNoted = ClockRead;
}

void SdlTraceHold(bool hold) {
    int fd = TraceFile();
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(traceLock);
    held = hold;
    if (hold || kept.empty()) return;
    for (size_t done = 0; done < kept.size();) {
        ssize_t n = write(fd, kept.data() + done, kept.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    kept.clear();
}

void SdlTraceText(bool on) { drawingText = on; }
bool SdlTraceDrawingText() { return drawingText; }

void SdlTraceNote(DWORD ms, const char* what) {
    int fd = TraceFile();
    if (fd < 0) return;
    std::string line = std::to_string((unsigned long)ms) + " " + what + "\n";
    std::lock_guard<std::mutex> guard(traceLock);
    Write(fd, line.data(), line.size());
}

void SdlTraceWave(const WAVEHDR* header) {
    int fd = TraceFile();
    if (fd < 0) return;
    // Enough 16-bit samples to hold a chunk's opening, wherever in its first
    // bytes the player starts the buffer.
    constexpr DWORD kSamples = 64;
    std::string line = std::to_string((unsigned long)common::PeekPlayerClock()) + " wave";
    const short* samples = (const short*)header->lpData;
    for (DWORD i = 0; i < kSamples && (i + 1) * 2 <= header->dwBufferLength; ++i)
        line += " " + std::to_string(samples[i]);
    line += "\n";
    std::lock_guard<std::mutex> guard(traceLock);
    Write(fd, line.data(), line.size());
}

void SdlTraceDraw() {
    int fd = TraceFile();
    if (fd < 0) return;
    Line(fd, (unsigned long)common::PeekPlayerClock(), drawingText ? "text" : "blit");
}
