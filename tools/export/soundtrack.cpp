/*
 * Lays timed sound buffers out as one unbroken run of samples for the sink. Submit holds its
 * buffer back, because how much of it is heard is known only at the next Submit or at Finish;
 * PlayUntil then writes that part. MonoSamples brings device buffers into the form Submit takes,
 * and WavHeader describes the finished run.
 */
#include "export/soundtrack.h"

#include <string.h>

#include <algorithm>
#include <utility>

Soundtrack::Soundtrack(uint32_t sampleRate, Sink sink)
    : rate_(sampleRate), sink_(std::move(sink)) {}

// Widened before the product, which can pass 32 bits: 200000 ms at 22050 Hz is 4410000000 before
// the division.
uint64_t Soundtrack::SampleAt(uint32_t timeMs) const { return (uint64_t)timeMs * rate_ / 1000; }

// Needs playingFrom_ <= written_, or the subtraction wraps; Submit keeps this. With 100 samples
// held from 0 and end 150, it writes those 100, then 50 of silence.
void Soundtrack::PlayUntil(uint64_t end) {
    static const int16_t silence[4096] = {};
    while (written_ < end) {
        uint64_t into = written_ - playingFrom_;
        if (into < playing_.size()) {
            size_t n = (size_t)std::min<uint64_t>(playing_.size() - into, end - written_);
            sink_(playing_.data() + into, n);
            written_ += n;
        } else {
            size_t n =
                (size_t)std::min<uint64_t>(sizeof silence / sizeof silence[0], end - written_);
            sink_(silence, n);
            written_ += n;
        }
    }
}

void Soundtrack::Submit(uint32_t timeMs, const int16_t* samples, size_t count) {
    uint64_t start = std::max(SampleAt(timeMs), written_);
    // The old buffer must be written up to the cut before assign drops the rest of it.
    PlayUntil(start);
    playing_.assign(samples, samples + count);
    playingFrom_ = start;
}

void Soundtrack::Finish(uint32_t endMs) { PlayUntil(SampleAt(endMs)); }

std::vector<int16_t> MonoSamples(const uint8_t* bytes, size_t length, int bitsPerSample,
                                 int channels) {
    size_t bytesPerSample = bitsPerSample == 8 ? 1 : 2;
    size_t frameBytes = bytesPerSample * (size_t)(channels > 0 ? channels : 1);
    // A partial frame at the end is dropped: 7 bytes of 16-bit stereo give one sample.
    std::vector<int16_t> out(length / frameBytes);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The device's usual format is already the soundtrack's.
    if (bytesPerSample == 2 && channels == 1) {
        if (!out.empty()) memcpy(out.data(), bytes, out.size() * sizeof(int16_t));
        return out;
    }
#endif
    for (size_t i = 0; i < out.size(); ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
            const uint8_t* p = bytes + i * frameBytes + (size_t)c * bytesPerSample;
            // 8-bit samples are unsigned around 128: 0 gives -32768, 255 gives 32512.
            sum += bytesPerSample == 1 ? ((int)p[0] - 128) * 256 : (int16_t)(p[0] | (p[1] << 8));
        }
        out[i] = (int16_t)(sum / channels);
    }
    return out;
}

std::vector<uint8_t> WavHeader(uint32_t sampleRate, uint64_t samples) {
    // A size past a RIFF's 32 bits is written as the largest it can say.
    uint64_t bytes = samples * 2;
    // 36 header bytes follow the RIFF size field, so the cap keeps 36 + data within 32 bits.
    uint32_t data = bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : (uint32_t)bytes;
    std::vector<uint8_t> header(44);
    size_t at = 0;
    auto text = [&](const char* four) {
        memcpy(header.data() + at, four, 4);
        at += 4;
    };
    auto number = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) header[at++] = (uint8_t)(value >> (8 * i));
    };
    text("RIFF");
    number(36 + data, 4);
    text("WAVE");
    text("fmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(1, 2);  // one channel
    number(sampleRate, 4);
    number(sampleRate * 2, 4);  // bytes a second
    number(2, 2);               // bytes a sample
    number(16, 2);              // bits a sample
    text("data");
    number(data, 4);
    return header;
}
