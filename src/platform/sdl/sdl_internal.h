// Inside the SDL backend: what its parts offer one another.
#pragma once

#include "platform/platform.h"

// Posts a message to a window's queue from any thread (the message loop on
// the main thread picks it up and dispatches it).
void SdlPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Silences every open sound device before the process ends.
void SdlWaveStopAll();

// With VELDRIN_TRACE set: notes a change of a window's pixels (sdl_trace.cpp).
void SdlTraceDraw();
// With VELDRIN_TRACE set: notes a buffer written to a sound device.
void SdlTraceWave(const WAVEHDR* header);
// Marks what the calling thread draws next as text rather than a blit.
void SdlTraceText(bool on);

// Opens the text's font ahead of the first TextOutA (sdl_text.cpp), from any
// thread; a TextOutA meanwhile waits for it.
void SdlTextPreload();
