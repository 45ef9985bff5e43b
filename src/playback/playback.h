// The playback thread: walks a stream, queues its sound, draws and paces its
// frames, and ends the process at the end of the file.
#pragma once

#include "platform/platform.h"
#include "playback/stream_layout.h"

// Frames are full-size while g_frameCount is below this.
extern int g_fullFrameLimit;
// Memory context holding the 320 x 240 off-screen surface.
extern HDC g_frameDC;

DWORD WINAPI PlaybackThread(LPVOID param);
