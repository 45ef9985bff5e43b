// Screenshots of the SDL player: the client area as it is, at the movie's
// own size, as a PNG.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// Writes the pixels (0x00BBGGRR, row by row) into the folder as the first
// free "veldrin-shotNNNN.png"; the path written, or "" with errno set.
std::string SdlWriteShot(const std::string& folder, const COLORREF* pixels, int width, int height);

// The folder screenshots go to: the XDG pictures folder when it exists, else
// the current folder. `home` and `configHome` as HOME and XDG_CONFIG_HOME.
std::string SdlShotFolder(const char* home, const char* configHome);

// Asks for a screenshot of the first window (main thread); taken by
// SdlScreenshotIfDue once no seek or step is under way, so that it is the
// picture the seek comes to.
void SdlScreenshot();
// Takes one asked for, and says where it went (main thread, when idle).
void SdlScreenshotIfDue();
