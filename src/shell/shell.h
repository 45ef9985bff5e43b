// Entry point, stream recognition by file name and the main window.
#pragma once

#include "platform/platform.h"
#include "playback/stream_layout.h"

// IdentifyStream's answer for a text that ends in none of the names.
constexpr int kNoStreamKind = -1;

extern HWND g_mainWindow;
extern int g_stream;
extern HDC g_windowDC;

// The kind whose file name ends the text (ASCII letters compared without
// case), or kNoStreamKind.
int IdentifyStream(const char* text);

// A path that Explorer hands over enclosed in one pair of double quotes,
// without them; any other text unchanged. Writes into the text.
char* UnquoteDroppedPath(char* text);

// The command-line text: the whole command line less the program's own name
// and the blanks and control bytes after it.
const char* CommandLineText(const char* commandLine);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Message texts and captions of start-up.
extern const char kAppName[];
extern const char kCaptionUnsupported[];
extern const char kCaptionNoFile[];
extern const char kTextNoFile[];
extern const char kTextUnsupported[];
extern const char kTextCannotOpen[];
