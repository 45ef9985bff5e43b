// Frame decoding: one frame record of the stream, drawn pixel by pixel into a
// device context.
#pragma once

#include "globals.h"

// What small frames of an ending stream write on the window, for whoever
// watches the window to tell them from full-size ones.
inline constexpr char kSmallFrameMark[] = "INTER";

// Reads the frame record at the stream's position, draws its picture at the
// top-left corner of dc and advances g_frameCount. Small frames of an ending
// stream also mark the window with kSmallFrameMark.
void DrawFrame(HDC dc, StreamKind kind);
