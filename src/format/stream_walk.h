// The walk of a stream as a table: every read, step and seek the player makes
// for a kind and a number of frames, in the order it makes them. The writer
// lays a stream out from this table, and tests compare a player's reads with it.
#pragma once

#include <stdint.h>

#include <vector>

#include "format/stream_layout.h"

enum WalkStep {
    WALK_FIRST_READ,    // at offset 0 before frame 0; its first `samples` bytes are chunk 0
    WALK_GAP,           // stepped over: the player seeks from offset to offset + length
    WALK_CHUNK,         // read at the current position and queued
    WALK_SWITCH_CHUNK,  // ending streams: seek back to offset, read, queue, then seek on
    WALK_RECORD,        // one frame record, read by DrawFrame
};

// How a record's tile block maps onto the picture.
enum RecordLayout {
    LAYOUT_NONE,    // not a record
    LAYOUT_WIDE,    // 256 x 112 with palette block
    LAYOUT_SMALL,   // 120 x 80 with palette block
    LAYOUT_BANDED,  // 128 x 128, tile block alone
};

struct WalkEntry {
    WalkStep step;
    int frame;            // frame at whose start a gap or chunk is met, or whose record this is;
                          // -1 for the first read
    int32_t offset;       // where the piece starts in the file
    int32_t length;       // bytes read or stepped over
    int32_t samples;      // samples queued (first read and chunks), else 0
    int chunk;            // queue order of a chunk, 0 for the first read, else -1
    RecordLayout layout;  // records only
    bool drawn;           // records only: false for LMS records past the limit
    float duration;       // records only: seconds the frame is held
};

// The whole walk of a stream of `frames` frames that ends right after the
// last frame's record. Ending streams switch to the small section once and
// play full-size frames again from the return frame to their end; opening
// streams keep full-size records in 8-record blocks past their limit.
// Requires StreamFits(kind, frames).
std::vector<WalkEntry> ExpectedWalk(StreamKind kind, int frames);

// Size of that stream in bytes (the end of its last record), computed wide.
int64_t StreamSize(StreamKind kind, int frames);

// Whether a stream of that many frames stays within 32-bit signed offsets.
bool StreamFits(StreamKind kind, int frames);

// The player's frame timing: a frame starts at 0 or at the first whole
// millisecond at which the wait of the frame before ends. The wait polls the
// clock (milliseconds since its first reading times the single-precision
// 0.001, multiplied at double precision) until the frame's duration has passed
// since its start, which is kept in single precision. So opening frames last
// 125 or 126 ms, small ending frames 67 ms, LMS frames 63.
//
// The millisecond at which a frame that starts at `startMs` and is held for
// `duration` seconds ends, and the next one starts.
uint32_t FrameEndMs(uint32_t startMs, float duration);

// The millisecond at which each of the first `frames` frames of the walk
// starts, and one more entry for the end of the last. Requires
// StreamFits(kind, frames).
std::vector<uint32_t> FrameStarts(StreamKind kind, int frames);

// How long the player plays a stream of `size` bytes, known from the size
// alone: the walk never depends on the bytes, and it ends after the first
// frame whose record reaches the size measured at the start (a read that
// meets the end delivers less, a seek past it leaves the position beyond).
struct StreamLength {
    int frames;      // frames shown
    uint32_t endMs;  // when the player ends, on a clock that moves only while it
                     // waits (a machine of infinite speed), from its first reading
};
// Requires 0 <= size <= kLargestStreamSize.
StreamLength LengthOfSize(StreamKind kind, int64_t size);

// Picture size of a record layout.
int LayoutWidth(RecordLayout layout);
int LayoutHeight(RecordLayout layout);

const char* WalkStepName(WalkStep step);
