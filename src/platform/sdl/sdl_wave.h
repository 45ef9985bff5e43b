// Measurements of the SDL wave-out layer, for its probe.
#pragma once

#include <SDL_stdinc.h>

#include "platform/platform.h"

// Sample frames in the device buffer opened for a rate.
int SdlWaveDeviceSamples(DWORD rate);

// For the buffer last written on the handle: seconds from the write to the
// device callback that took its first sample, or a negative number while it
// has not started.
double SdlWaveStartDelay(HWAVEOUT waveOut);

// Sample frames the device has taken from the handle since it opened, silence
// included: the device's own clock, which a loaded machine slows but never
// makes skip.
Uint64 SdlWavePlayed(HWAVEOUT waveOut);

// A user's pause: the devices play silence and hold their place (true), then
// go on from it (false).
void SdlWavePause(bool pause);
// Fast forward: the devices play on unheard (true); heard again from the next
// buffer written after the mute is lifted (false).
void SdlWaveMute(bool mute);
