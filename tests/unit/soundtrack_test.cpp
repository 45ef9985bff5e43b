// The export's soundtrack rule: each submission plays its buffer from its
// first sample at its time, until the next submission cuts it or the buffer
// ends; silence between; the end of the process ends it all.
#include "export/soundtrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Submitted {
    uint32_t timeMs;
    // Samples at the case's rate, starting to play at timeMs; they may run past the next
    // submission or the end.
    std::vector<int16_t> buffer;
};

struct Case {
    const char* name;
    uint32_t rate;
    std::vector<Submitted> submissions;
    uint32_t endMs;
    std::vector<int16_t> heard;
};

std::vector<int16_t> Heard(const Case& c) {
    std::vector<int16_t> out;
    // The track delivers its output in pieces of any length, so they are appended in order and the
    // split itself is not tested.
    Soundtrack track(c.rate, [&](const int16_t* p, size_t n) { out.insert(out.end(), p, p + n); });
    for (const Submitted& s : c.submissions)
        track.Submit(s.timeMs, s.buffer.data(), s.buffer.size());
    // Supplies what is still due up to endMs, cut or padded with silence, so the result is
    // complete only after this call.
    track.Finish(c.endMs);
    return out;
}

std::vector<int16_t> Repeat(int16_t value, size_t count) {
    return std::vector<int16_t>(count, value);
}

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Soundtrack, FollowsTheSubmissionRule) {
    // A rate of 1000 makes one sample per millisecond, so times can be read as sample positions.
    // At 11000 Hz, 3 ms is 33 samples and the end at 4 ms is 44: 33 of the first chunk, 5 of the
    // second and 6 of silence.
    const std::vector<Case> cases = {
        {"a chunk cut by the next one",
         1000,
         {{0, Repeat(1, 10)}, {4, Repeat(2, 10)}},
         20,
         Join({Repeat(1, 4), Repeat(2, 10), Repeat(0, 6)})},
        {"a chunk that plays out, silence until the next",
         1000,
         {{0, {1, 2, 3}}, {5, {7, 8}}},
         9,
         {1, 2, 3, 0, 0, 7, 8, 0, 0}},
        {"silence before the first submission", 1000, {{3, {5, 6}}}, 6, {0, 0, 0, 5, 6, 0}},
        {"two submissions at one moment: the later one is heard",
         1000,
         {{0, Repeat(0, 8)}, {0, {4, 4, 4}}},
         4,
         {4, 4, 4, 0}},
        {"the end of the process cuts what plays", 1000, {{0, Repeat(9, 10)}}, 4, Repeat(9, 4)},
        {"milliseconds become samples at 11000 Hz",
         11000,
         {{0, Repeat(1, 100)}, {3, Repeat(2, 5)}},
         4,
         Join({Repeat(1, 33), Repeat(2, 5), Repeat(0, 6)})},
        {"a silent buffer, then a chunk mid-way through it",
         32000,
         {{0, Repeat(0, 65535)}, {2, Repeat(3, 65535)}},
         3,
         Join({Repeat(0, 64), Repeat(3, 32)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Heard(c), c.heard);
    }
}

TEST(Soundtrack, MonoSamplesOfTheDeviceFormats) {
    // Sixteen-bit input is little-endian and signed: 0x00 0x80 is -32768.
    const uint8_t pcm16[] = {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x80};
    EXPECT_EQ(MonoSamples(pcm16, sizeof pcm16, 16, 1), (std::vector<int16_t>{256, -1, -32768}));
    // Two channels are averaged: 0x0200 is 512 and 0x0400 is 1024, which gives 768.
    const uint8_t stereo[] = {0x00, 0x02, 0x00, 0x04};
    EXPECT_EQ(MonoSamples(stereo, sizeof stereo, 16, 2), (std::vector<int16_t>{768}));
    // Eight-bit input is unsigned around 0x80, so 0xFF becomes (255 - 128) x 256.
    const uint8_t pcm8[] = {0x80, 0xFF, 0x00};
    EXPECT_EQ(MonoSamples(pcm8, sizeof pcm8, 8, 1), (std::vector<int16_t>{0, 127 * 256, -32768}));
}

}  // namespace
