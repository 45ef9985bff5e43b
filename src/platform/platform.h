// The one header through which the player reaches its platform.
//
// On Windows it is the real system headers. Elsewhere it is our own
// declaration of the same subset of names (win32_subset.h), implemented by a
// backend: over SDL2 for the real player, a recording double for unit tests,
// a windowless capture backend for exports, and over a browser's canvas and
// Web Audio for the page.
#pragma once

#ifdef _WIN32
// First: the multimedia header needs its types.
#include <windows.h>
// The rest in any order.
#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>
#include <stdio.h>
#include <stdlib.h>

// Explorer quotes a dropped path that holds a blank.
constexpr bool kPlatformQuotesDroppedPaths = true;

inline bool PlatformIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }
#else
#include "platform/win32_subset.h"

// Arguments arrive already split and unquoted.
constexpr bool kPlatformQuotesDroppedPaths = false;

// No double-byte ANSI code page here.
inline bool PlatformIsLeadByte(unsigned char) { return false; }
#endif
