// Entry point, stream recognition by file name and the main window.
#pragma once

#include "format/stream_layout.h"
#include "format/stream_names.h"  // kNoStreamKind
#include "globals.h"

// The kind whose file name ends the text (ASCII letters compared without
// case), or kNoStreamKind.
int IdentifyStream(const char* text);

// A path that Explorer hands over enclosed in one pair of double quotes,
// without them; any other text unchanged. Writes into the text.
char* UnquoteDroppedPath(char* text);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Message texts and captions of start-up.
extern const char kCaptionUnsupported[];
extern const char kCaptionNoFile[];
extern const char kTextNoFile[];
extern const char kTextUnsupported[];
extern const char kTextCannotOpen[];
