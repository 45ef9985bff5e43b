#include "encode/sound_level.h"

#include <math.h>

namespace {

// The decoder turns value v into v / 128 of full scale; the stream holds -127 to 127.
constexpr float kFullScale = 128.0f;
constexpr int kLargest = 127;

}  // namespace

float GainFactor(double decibels) { return static_cast<float>(pow(10.0, decibels / 20.0)); }

void QuantizeSound(const float* in, size_t count, float gain, int8_t* out, SoundLevel* level) {
    double peak = level->peak;
    int64_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        float x = in[i] * gain;
        float magnitude = fabsf(x);
        if (magnitude > peak) peak = magnitude;
        // Full scale itself rounds to 127, one step as any rounding; only
        // beyond it is a sample cut off.
        if (magnitude > 1.0f) ++clipped;
        long value = lroundf(x * kFullScale);
        if (value > kLargest) value = kLargest;
        if (value < -kLargest) value = -kLargest;
        out[i] = static_cast<int8_t>(value);
    }
    level->peak = peak;
    level->clipped += clipped;
    level->samples += static_cast<int64_t>(count);
}

double GainToFit(double peak) {
    // Rounded down to a tenth of a decibel, so that the gain does fit.
    return floor(200.0 * log10(1.0 / peak)) / 10.0;
}

double PeakDecibels(double peak) { return peak > 0 ? 20.0 * log10(peak) : -INFINITY; }
