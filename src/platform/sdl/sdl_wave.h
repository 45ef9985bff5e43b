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

// A seek: the devices play silence and hold their queues while the player
// runs ahead (SdlWaveHold), then play on from the sample a listener would
// hear at the player's clock reading `reachedMs` in the buffer last written.
void SdlWaveHold();
void SdlWaveGoOnAt(DWORD reachedMs);
// Before the player's thread starts afresh: every device lets go of its
// queue and waits, open, for the player's next open of the same format.
void SdlWaveDetachAll();

// The user's volume, 0 to 100 percent of each sample the player queued
// (rounded towards zero), and mute.
void SdlWaveSetVolume(int percent);
int SdlWaveVolume();
void SdlWaveSetMuted(bool on);
bool SdlWaveMuted();
