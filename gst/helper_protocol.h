// What veldrin-gst-helper writes on its standard output for the GStreamer
// plugin: records one after another, each a tag byte and a fixed head in the
// byte order of the machine (the two run side by side), some followed by a
// payload.
#pragma once

#include <stdint.h>

namespace gsthelper {

enum Tag : uint8_t {
    TAG_HEADER = 'H',  // Header, first
    TAG_FRAME = 'V',   // FrameHead, then width x height x 3 bytes of RGB
    TAG_AUDIO = 'A',   // AudioHead, then count 16-bit samples
    TAG_END = 'E',     // EndHead: the player ended normally
    TAG_ERROR = 'X',   // ErrorHead, then length bytes of text
};

struct Header {
    uint32_t kind;  // StreamKind
    uint32_t width;
    uint32_t height;
    uint32_t sampleRate;
    uint32_t frames;      // that the player shows, known from the size
    uint32_t durationMs;  // when it ends, known from the size
};

// The frame the player shows from startMs until endMs.
struct FrameHead {
    uint32_t index;
    uint32_t startMs;
    uint32_t endMs;
};

// Samples from sample `first` of the soundtrack on.
struct AudioHead {
    uint64_t first;
    uint32_t count;
};

struct EndHead {
    uint32_t endMs;
};

struct ErrorHead {
    int32_t exitCode;
    uint32_t length;
};

// The largest audio record, in samples.
constexpr uint32_t kAudioRecordSamples = 4096;
// The largest error text.
constexpr uint32_t kMaxErrorText = 4096;

}  // namespace gsthelper
