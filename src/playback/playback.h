// The playback thread: walks a stream, queues its sound, draws and paces its
// frames, and ends the process at the end of the file.
#pragma once

#include "globals.h"

// Where the status numbers are drawn on the window: below the picture, seen
// only in an enlarged window.
constexpr int kFrameCountTextX = 0;
constexpr int kFrameCountTextY = 400;
constexpr int kPositionTextX = 0;
constexpr int kFileSizeTextX = 80;
constexpr int kStatusTextY = 350;

extern const char kCaptionSurfaceError[];

// The thread's entry; its parameter is the StreamKind.
DWORD WINAPI PlaybackThread(LPVOID param);
// Steps over a gap from the current position and queues the chunk after it.
void SkipAndQueueAudio(int gap, int size);
