// When the player shows each frame of an encoded stream and from which
// instant of the soundtrack each audio chunk must start, so that pictures
// land on their times and the sound runs on without gaps or repeats wherever
// the kind's schedule lets it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "format/stream_walk.h"

// Frames a stream of the kind holds at most: LMS streams to the last frame
// they draw, the others as many as fit 32-bit offsets (they play full-size
// frames to their end, ending streams from their return frame on).
int NaturalFrames(StreamKind kind);

// Sample index of the soundtrack at a millisecond of the player's clock.
int64_t SampleAtMs(uint32_t ms, uint32_t rate);

// What was worked out for one stream.
struct EncodeSchedule {
    StreamKind kind = STREAM_OPENING;
    int frames = 0;
    std::vector<WalkEntry> walk;
    std::vector<uint32_t> starts;      // frames + 1 entries, FrameStarts
    std::vector<RecordLayout> layout;  // per frame
    // Per chunk in queue order: the soundtrack sample its first byte holds.
    std::vector<int64_t> chunkStart;
    // Per chunk: the frame it is queued at, and the frame of the switch whose
    // queue its bytes serve as well (-1 for none): without that frame, the
    // chunk holds the sound from its own frame on.
    std::vector<int> chunkFrame;
    std::vector<int> chunkSwitch;
    // Places where what is heard cannot be the soundtrack at that instant,
    // one sentence each, for --verbose.
    std::vector<std::string> departures;
};

EncodeSchedule PlanStream(StreamKind kind, int frames);

// The soundtrack sample that chunk `chunk` starts with in a stream of the
// schedule's kind that is `frames` frames long (at most schedule.frames).
int64_t ChunkStartIn(const EncodeSchedule& schedule, int chunk, int frames);
