/*
 * Replays a kind's fixed schedule of reads and seeks without opening a file, and derives stream
 * sizes, frame times and playing time from it. Walk holds the schedule, and the public functions
 * differ in the callback and stopping point they give it: collecting the entries, ignoring them
 * for the size, or adding up frame times through FrameEndMs. ExpectedWalk and FrameStarts first
 * assert StreamFits, which runs a walk of its own.
 */
#include "format/stream_walk.h"

#include <assert.h>
#include <stddef.h>

namespace {

constexpr int64_t kLargestOffset = INT32_MAX;

// Runs the schedule as the player does, frame by frame, handing each piece to
// emit with the position kept wide; returns the end of the last record. The
// walk ends after `frames` frames, or after the first record that reaches
// endAt, as the player's end test does.
template <class Emit>
int64_t Walk(StreamKind kind, int frames, int64_t endAt, Emit&& emit) {
    const StreamParams& params = ParamsOf(kind);
    int64_t position = params.firstReadBytes;
    // Emitted even for LMS, whose first read is 0 bytes long yet still counts 32768 samples.
    emit(WalkEntry{WALK_FIRST_READ, -1, 0, params.firstReadBytes,
                   static_cast<int32_t>(kFirstChunkSamples), 0, LAYOUT_NONE, false, 0.0f});

    // The chunk's offset depends on the gap having been added first. For an opening stream, 8
    // records end at 147712, the gap leads to 153600 and the chunk ends at 186368.
    auto chunkStep = [&](int frame, int gapBytes, int chunkBytes, int chunk) {
        emit(WalkEntry{WALK_GAP, frame, static_cast<int32_t>(position), gapBytes, 0, -1,
                       LAYOUT_NONE, false, 0.0f});
        position += gapBytes;
        emit(WalkEntry{WALK_CHUNK, frame, static_cast<int32_t>(position), chunkBytes, chunkBytes,
                       chunk, LAYOUT_NONE, false, 0.0f});
        position += chunkBytes;
    };

    int framesSinceChunk = 0;
    int nextChunk = 1;
    bool inSmallSection = false;
    for (int frame = 0; frame < frames; ++frame) {
        if (kind == STREAM_ENDING) {
            // A chunk that is due must come before the section changes below. At frame 2079 the
            // hundredth small group is complete, and its gap and chunk, taken at small-section
            // sizes, bring position to 26605584, where the second full-size section starts.
            if (!inSmallSection && framesSinceChunk == params.recordsPerGroup) {
                chunkStep(frame, params.gapBytes, params.chunkBytes, nextChunk++);
                framesSinceChunk = 0;
            } else if (inSmallSection && framesSinceChunk == kEndingSmallRecordsPerGroup) {
                chunkStep(frame, kEndingSmallGapBytes, kEndingSmallChunkBytes, nextChunk++);
                framesSinceChunk = 0;
            }
            if (frame == params.fullFrameLimit) {
                emit(WalkEntry{WALK_SWITCH_CHUNK, frame, kEndingSwitchChunkOffset,
                               kEndingSwitchChunkBytes, kEndingSwitchChunkBytes, nextChunk++,
                               LAYOUT_NONE, false, 0.0f});
                // Frame 579 falls three records into a full-size group, so position jumps over the
                // rest of that block instead of going on from the chunk just read.
                position = kEndingSmallSectionOffset;
                inSmallSection = true;
                framesSinceChunk = 0;
            }
            if (frame == kEndingReturnFrame) {
                inSmallSection = false;
                framesSinceChunk = 0;
            }
        } else if (framesSinceChunk == params.recordsPerGroup) {
            chunkStep(frame, params.gapBytes, params.chunkBytes, nextChunk++);
            framesSinceChunk = 0;
        }
        ++framesSinceChunk;

        WalkEntry record{WALK_RECORD,       frame, static_cast<int32_t>(position),
                         params.recordSize, 0,     -1,
                         LAYOUT_WIDE,       true,  params.frameDuration};
        if (kind == STREAM_LMS) {
            record.layout = LAYOUT_BANDED;
            // LMS records past the limit are still read and timed, so only this flag changes.
            record.drawn = frame < params.fullFrameLimit;
        } else if (inSmallSection) {
            record.length = kSmallRecordSize;
            record.layout = LAYOUT_SMALL;
            record.duration = kEndingSmallFrameDuration;
        }
        emit(record);
        position += record.length;
        // Tested after the record, so a walk of at least one frame always includes one. Past the
        // offset limit it returns the first end beyond it, not the full size, which is enough for
        // StreamFits to say no.
        if (position > kLargestOffset || position >= endAt) return position;
    }
    return position;
}

}  // namespace

std::vector<WalkEntry> ExpectedWalk(StreamKind kind, int frames) {
    assert(StreamFits(kind, frames));
    std::vector<WalkEntry> entries;
    Walk(kind, frames, INT64_MAX, [&](const WalkEntry& entry) { entries.push_back(entry); });
    return entries;
}

int64_t StreamSize(StreamKind kind, int frames) {
    return Walk(kind, frames, INT64_MAX, [](const WalkEntry&) {});
}

// The player's clock in seconds: milliseconds since its first reading times
// the single-precision 0.001, multiplied at double precision.
static double ClockSeconds(uint32_t ms) { return (double)ms * (double)0.001f; }

uint32_t FrameEndMs(uint32_t startMs, float duration) {
    // Rounding the start to float while later readings stay double decides the result: a start
    // rounded up far enough makes a 0.125 s frame last 126 ms instead of 125.
    float frameStart = (float)ClockSeconds(startMs);
    uint32_t ms = startMs;
    // The wait is still on at a millisecond only before the end, so stepping
    // from any millisecond where it is on finds the same end: start a few
    // short of the duration instead of at the start.
    if (duration >= 0.01f && duration <= 60.0f) {
        uint32_t near = startMs + (uint32_t)(duration * 1000.0f) - 4;
        // The first test rejects a sum that wrapped around. From 0 with 0.125 s, near is 121 and
        // the loop stops at 125.
        if (near > startMs && ClockSeconds(near) - (double)frameStart < (double)duration) {
            ms = near;
        }
    }
    while (ClockSeconds(ms) - (double)frameStart < (double)duration) ++ms;
    return ms;
}

std::vector<uint32_t> FrameStarts(StreamKind kind, int frames) {
    assert(StreamFits(kind, frames));
    std::vector<uint32_t> starts;
    starts.reserve(static_cast<size_t>(frames) + 1);
    uint32_t t = 0;
    Walk(kind, frames, INT64_MAX, [&](const WalkEntry& entry) {
        // Gaps and chunks take no time on this clock.
        if (entry.step != WALK_RECORD) return;
        starts.push_back(t);
        t = FrameEndMs(t, entry.duration);
    });
    starts.push_back(t);
    return starts;
}

StreamLength LengthOfSize(StreamKind kind, int64_t size) {
    assert(size >= 0 && size <= kLargestStreamSize);
    StreamLength length{0, 0};
    // The size is what ends this walk, not the frame count. An opening file of 47136 bytes or
    // fewer, even an empty one, gives one frame; one byte more gives two.
    Walk(kind, INT32_MAX, size, [&](const WalkEntry& entry) {
        if (entry.step != WALK_RECORD) return;
        ++length.frames;
        length.endMs = FrameEndMs(length.endMs, entry.duration);
    });
    return length;
}

bool StreamFits(StreamKind kind, int frames) {
    return frames >= 0 && StreamSize(kind, frames) <= kLargestOffset;
}

int LayoutWidth(RecordLayout layout) {
    switch (layout) {
        case LAYOUT_WIDE:
            return kWideWidth;
        case LAYOUT_SMALL:
            return kSmallWidth;
        case LAYOUT_BANDED:
            return kBandedWidth;
        case LAYOUT_NONE:
            break;
    }
    return 0;
}

int LayoutHeight(RecordLayout layout) {
    switch (layout) {
        case LAYOUT_WIDE:
            return kWideHeight;
        case LAYOUT_SMALL:
            return kSmallHeight;
        case LAYOUT_BANDED:
            return kBandedHeight;
        case LAYOUT_NONE:
            break;
    }
    return 0;
}

const char* WalkStepName(WalkStep step) {
    switch (step) {
        case WALK_FIRST_READ:
            return "first-read";
        case WALK_GAP:
            return "gap";
        case WALK_CHUNK:
            return "chunk";
        case WALK_SWITCH_CHUNK:
            return "switch-chunk";
        case WALK_RECORD:
            return "record";
    }
    // Reached only by a value outside the enum, so callers always get a printable string.
    return "?";
}
