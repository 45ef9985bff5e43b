#include "encode/encode_schedule.h"

#include <stdio.h>

#include <algorithm>

namespace {

// A buffer handed to the device plays this many samples at most.
constexpr int64_t kBufferSamples = 65535;

std::string Seconds(int64_t samples, uint32_t rate) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", static_cast<double>(samples) / rate);
    return text;
}

}  // namespace

int NaturalFrames(StreamKind kind) {
    if (kind == STREAM_LMS) return ParamsOf(kind).fullFrameLimit;
    // The others play full-size records to the end: as many as 32-bit offsets reach.
    int fits = 0;
    int beyond = 1 << 20;
    while (fits + 1 < beyond) {
        int middle = fits + (beyond - fits) / 2;
        (StreamFits(kind, middle) ? fits : beyond) = middle;
    }
    return fits;
}

int64_t SampleAtMs(uint32_t ms, uint32_t rate) { return static_cast<int64_t>(ms) * rate / 1000; }

EncodeSchedule PlanStream(StreamKind kind, int frames) {
    EncodeSchedule plan;
    plan.kind = kind;
    plan.frames = frames;
    plan.walk = ExpectedWalk(kind, frames);
    plan.starts = FrameStarts(kind, frames);
    const uint32_t rate = ParamsOf(kind).sampleRate;
    auto sampleAtFrame = [&](int frame) {
        return frame < 0 ? 0 : SampleAtMs(plan.starts[static_cast<size_t>(frame)], rate);
    };

    struct Queued {
        int frame;
        int32_t offset;
        int32_t length;
        bool isSwitch;
    };
    std::vector<Queued> queued;
    for (const WalkEntry& entry : plan.walk) {
        if (entry.step == WALK_RECORD) plan.layout.push_back(entry.layout);
        if (entry.chunk < 0) continue;
        if (static_cast<size_t>(entry.chunk) >= queued.size()) queued.resize(entry.chunk + 1);
        int32_t length = entry.step == WALK_FIRST_READ ? entry.samples : entry.length;
        queued[entry.chunk] = {entry.frame, entry.offset, length, entry.step == WALK_SWITCH_CHUNK};
    }
    plan.chunkStart.resize(queued.size());
    plan.chunkFrame.resize(queued.size());
    plan.chunkSwitch.assign(queued.size(), -1);
    for (size_t c = 0; c < queued.size(); ++c) {
        plan.chunkStart[c] = sampleAtFrame(queued[c].frame);
        plan.chunkFrame[c] = queued[c].frame;
    }

    // An ending stream's switch queues again the chunk read three frames
    // before, from 16 bytes ahead of it. Those bytes serve both queues; they
    // hold the sound from the switch on, which the player then sounds for a
    // whole small group, and only the three frames before the switch miss
    // their own sound.
    for (size_t s = 0; s < queued.size(); ++s) {
        if (!queued[s].isSwitch) continue;
        for (size_t c = 0; c < queued.size(); ++c) {
            int32_t lead = queued[c].offset - queued[s].offset;
            if (queued[c].isSwitch || c == 0 || lead <= 0 || lead >= queued[s].length) continue;
            plan.chunkStart[c] = plan.chunkStart[s] + lead;
            plan.chunkSwitch[c] = queued[s].frame;
            int from = queued[c].frame;
            int to = queued[s].frame;
            plan.departures.push_back("frames " + std::to_string(from) + "-" +
                                      std::to_string(to - 1) + " play the sound from frame " +
                                      std::to_string(to) + " on, since frame " +
                                      std::to_string(to) + " queues the chunk of frame " +
                                      std::to_string(from) + " again from the same bytes: " +
                                      Seconds(plan.chunkStart[c] - sampleAtFrame(from), rate) +
                                      " of sound is heard twice, after " + std::to_string(lead) +
                                      " samples of silence at frame " + std::to_string(to));
        }
    }

    // The first chunk of an LMS stream is never read: silence until the next.
    if (kind == STREAM_LMS && queued.size() > 1) {
        int next = queued[1].frame;
        plan.departures.push_back("frames 0-" + std::to_string(next - 1) +
                                  " play over silence (the first chunk is not in the file): the "
                                  "soundtrack's first " +
                                  Seconds(sampleAtFrame(next), rate) + " are not heard");
    }

    // A chunk that runs out before the next one is queued.
    int64_t end = sampleAtFrame(frames);
    for (size_t c = 0; c < queued.size(); ++c) {
        int64_t from = sampleAtFrame(queued[c].frame);
        int64_t until = c + 1 < queued.size() ? sampleAtFrame(queued[c + 1].frame) : end;
        until = std::min(until, from + kBufferSamples);
        if (until - from > queued[c].length) {
            plan.departures.push_back("the chunk of frame " + std::to_string(queued[c].frame) +
                                      " ends " + Seconds(until - from - queued[c].length, rate) +
                                      " before the next is queued");
        }
    }
    return plan;
}

int64_t ChunkStartIn(const EncodeSchedule& schedule, int chunk, int frames) {
    size_t c = static_cast<size_t>(chunk);
    if (schedule.chunkSwitch[c] >= 0 && schedule.chunkSwitch[c] >= frames) {
        int frame = schedule.chunkFrame[c];
        return frame < 0 ? 0
                         : SampleAtMs(schedule.starts[static_cast<size_t>(frame)],
                                      ParamsOf(schedule.kind).sampleRate);
    }
    return schedule.chunkStart[c];
}
