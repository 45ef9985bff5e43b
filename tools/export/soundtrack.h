// The soundtrack as a listener of the player hears it, from the buffers it
// hands the wave-out device: each submission plays its buffer from the first
// sample at the submission's time, until the next submission cuts it or the
// buffer ends; silence between.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

class Soundtrack {
public:
    // Receives the samples front to back, in pieces of any size.
    using Sink = std::function<void(const int16_t* samples, size_t count)>;

    Soundtrack(uint32_t sampleRate, Sink sink);

    // A buffer handed to the device at timeMs (16-bit samples, one channel).
    // Times never go back.
    void Submit(uint32_t timeMs, const int16_t* samples, size_t count);
    // The sound ends at endMs (the process ends): everything up to it goes to
    // the sink.
    void Finish(uint32_t endMs);

    uint32_t sampleRate() const { return rate_; }
    // Sample index at a virtual time.
    uint64_t SampleAt(uint32_t timeMs) const;

private:
    void PlayUntil(uint64_t end);

    uint32_t rate_;
    Sink sink_;
    std::vector<int16_t> playing_;  // the buffer of the last submission
    uint64_t playingFrom_ = 0;      // sample at which it started
    uint64_t written_ = 0;          // samples given to the sink so far
};

// The samples of a wave-out buffer in the device's format (PCM, 8 or 16 bits,
// one or two channels), as one 16-bit channel.
std::vector<int16_t> MonoSamples(const uint8_t* bytes, size_t length, int bitsPerSample,
                                 int channels);

// The 44 bytes before the samples of a WAV of `samples` 16-bit samples, one
// channel at sampleRate: the canonical PCM header, with no other chunk. What
// the export writes into a .wav, and the page beside it.
std::vector<uint8_t> WavHeader(uint32_t sampleRate, uint64_t samples);
