// The soundtrack's level on its way into a stream's 8-bit samples: unity
// gain (full scale 1.0 is the decoder's full scale, 128), an optional gain,
// and a count of what clipped, so that nothing clips without a word.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct SoundLevel {
    double peak = 0;      // largest |sample| after the gain, 1.0 = full scale
    int64_t clipped = 0;  // samples beyond full scale
    int64_t samples = 0;
};

// A gain in decibels as a factor.
float GainFactor(double decibels);

// Rounds `count` samples (-1 to 1 at unity) times `gain` to the values a
// stream holds, -127 to 127, counting into *level.
void QuantizeSound(const float* in, size_t count, float gain, int8_t* out, SoundLevel* level);

// The gain in decibels that keeps a peak of `peak` from clipping.
double GainToFit(double peak);

// A peak in dBFS.
double PeakDecibels(double peak);
