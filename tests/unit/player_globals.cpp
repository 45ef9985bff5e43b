/*
 * Sets the player's globals back to their starting values; handles are only forgotten, not closed.
 */
#include "player_globals.h"

#include <stdlib.h>
#include <string.h>

#include "playback/playback.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "video/video.h"

void ResetPlayerGlobals() {
    g_mainWindow = nullptr;
    g_stream = 0;
    g_windowDC = nullptr;
    g_fullFrameLimit = kInitialFullFrameLimit;
    g_frameDC = nullptr;
    g_waveOut = nullptr;
    // Freed before the pointer is cleared, or the header would leak; free accepts null.
    free(g_waveHeader);
    g_waveHeader = nullptr;
    memset(g_pcmBufferA, 0, sizeof g_pcmBufferA);
    memset(g_pcmBufferB, 0, sizeof g_pcmBufferB);
    g_fillToggle = 0;
    g_submitToggle = 0;
    memset(g_rawAudio, 0, sizeof g_rawAudio);
    g_frameCount = 0;
}
