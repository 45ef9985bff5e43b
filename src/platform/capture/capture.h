// The capture backend: runs the player with no window and no sound device,
// as fast as it can decode, and hands what a viewer would see and hear to the
// program that linked it (veldrin-tool's export and info).
//
// The millisecond clock is virtual. It stands still while the player works
// and moves on only while it waits: a clock reading that follows another one
// with no other platform call in between is a wait's poll (the shared clock's
// rule), and advances the clock by one millisecond. (The player's only
// wait is its busy loop after each frame's copy; every other stretch between
// two readings draws or queues sound.) So every frame starts at the time that the
// player's own arithmetic gives it on an infinitely fast machine, and every
// wave-out submission carries the time at which a listener would hear it.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace capture {

// The window's client area after a copy to it: one frame as it is shown.
struct Frame {
    int index;               // 0 for the first copy
    uint32_t timeMs;         // virtual time of the copy, from the first clock reading
    const COLORREF* pixels;  // client area, row by row, 0x00BBGGRR
    int width;
    int height;
    // Texts drawn on the window since the copy before, in order.
    const std::vector<std::string>* texts;
};

// One buffer handed to the device with waveOutWrite.
struct Submission {
    uint32_t timeMs;
    const WAVEFORMATEX* format;  // of the device it went to
    const uint8_t* bytes;
    uint32_t length;
};

struct Handlers {
    std::function<void(const Frame&)> frame;
    std::function<void(const Submission&)> sound;
    // A message box; by default it is printed on stderr.
    std::function<void(const std::string& text, const std::string& caption)> message;
};

struct Result {
    int exitCode;         // the process exit code the player ended with
    uint32_t endMs;       // virtual time at which it ended
    int frames;           // copies to the window
    uint32_t sampleRate;  // of the sound device, 0 if none was opened
};

// Runs the player once on the file at `path`, as if the path had been dropped
// onto it, until it ends the process or its window closes. Once per process
// or per ResetProcess (process_reset.h), which also puts the clock back at 0.
// Exceptions thrown by the handlers stop the player and leave through Run.
Result Run(const std::string& path, const Handlers& handlers);

}  // namespace capture
