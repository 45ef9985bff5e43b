// Measurements of the SDL wave-out layer, for its probe.
#pragma once

#include "platform/platform.h"

// Sample frames in the device buffer opened for a rate.
int SdlWaveDeviceSamples(DWORD rate);

// For the buffer last written on the handle: seconds from the write to the
// device callback that took its first sample, or a negative number while it
// has not started.
double SdlWaveStartDelay(HWAVEOUT waveOut);
