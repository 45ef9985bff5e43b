/*
 * Holds the player's shared state and puts it back to start-up values between runs.
 */
#include "globals.h"

#include <stdlib.h>
#include <string.h>

const char kAppName[] = "VELDRIN";

HWND g_mainWindow;
int g_stream;
HDC g_windowDC;
int g_fullFrameLimit = kInitialFullFrameLimit;
HDC g_frameDC;
int g_frameCount;
HWAVEOUT g_waveOut;
WAVEHDR* g_waveHeader;
BYTE g_pcmBufferA[kPcmBufferSize];
BYTE g_pcmBufferB[kPcmBufferSize];
int g_fillToggle;
int g_submitToggle;
BYTE g_rawAudio[kRawAudioSize];

void ResetGlobals() {
    g_mainWindow = nullptr;
    g_stream = 0;
    g_windowDC = nullptr;
    g_fullFrameLimit = kInitialFullFrameLimit;
    g_frameDC = nullptr;
    g_frameCount = 0;
    g_waveOut = nullptr;
    // Freeing null does nothing, so this also works when no header was made; clearing the pointer
    // keeps a second reset from freeing it twice.
    free(g_waveHeader);
    g_waveHeader = nullptr;
    memset(g_pcmBufferA, 0, sizeof g_pcmBufferA);
    memset(g_pcmBufferB, 0, sizeof g_pcmBufferB);
    g_fillToggle = 0;
    g_submitToggle = 0;
    memset(g_rawAudio, 0, sizeof g_rawAudio);
}
