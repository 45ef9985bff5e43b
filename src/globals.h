// The player's state: file-scope, one of a kind, set up once. Every
// subsystem reads it from here, so its headers need include only the layers
// below them.
#pragma once

#include "format/stream_layout.h"
#include "platform/platform.h"

// The main window's class and title.
extern const char kAppName[];

// Set by the main thread before the playback thread starts.
extern HWND g_mainWindow;
extern int g_stream;
extern HDC g_windowDC;
// Frames are full-size while g_frameCount is below this.
extern int g_fullFrameLimit;

// Memory context holding the 320 x 240 off-screen surface.
extern HDC g_frameDC;
// DrawFrame calls so far; before a call, the number of the frame it reads.
extern int g_frameCount;

// Each PCM buffer has 65536 sample slots of 16 bits.
constexpr int kPcmBufferSize = 131072;

extern HWAVEOUT g_waveOut;
extern WAVEHDR* g_waveHeader;
extern BYTE g_pcmBufferA[kPcmBufferSize];
extern BYTE g_pcmBufferB[kPcmBufferSize];
// 0: the next chunk is converted into buffer B; nonzero: into buffer A.
extern int g_fillToggle;
// 0: the next submission hands buffer A to the device; nonzero: buffer B.
extern int g_submitToggle;
// Raw bytes of the chunk being queued; zero until the first read.
extern BYTE g_rawAudio[kRawAudioSize];

// Puts every variable above back to its value at process start, for a
// program that runs the player more than once. The player never calls it.
void ResetGlobals();
