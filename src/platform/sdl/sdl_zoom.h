// How the SDL window shows its client area: at an integer zoom with
// nearest-neighbour pixels, or fullscreen at the largest integer zoom that
// fits, centred on black. The player sees only the client area.
#pragma once

#include <SDL.h>

#include "platform/platform.h"

// Settles the zoom of windows that are not fullscreen, once, with the first
// window (made at zoom 1, not yet shown): VELDRIN_ZOOM, else the desktop's
// integer scale factor, else 1.
void SdlZoomStart(SDL_Window* window);
int SdlZoom();
void SdlSetZoom(int zoom);
bool SdlFullscreen();
void SdlSetFullscreen(bool on);

// The window's size on screen for a client area.
void SdlPhysicalSize(int clientWidth, int clientHeight, int* width, int* height);

// Draws the client area's pixels onto the window's surface, zoomed: at the
// zoom when the surface is the client area at it, otherwise (fullscreen,
// maximised, resized) at the largest whole zoom that fits, centred on black.
// The part of the surface the picture covers.
SDL_Rect SdlDrawZoomed(SDL_Surface* surface, const COLORREF* pixels, int clientWidth,
                       int clientHeight);

// Parses a VELDRIN_ZOOM value: 1 to 8, or 0 for anything else.
int SdlParseZoom(const char* text);
// The desktop's scale from GDK_SCALE or an Xft.dpi setting (0 when neither
// states one).
int SdlDesktopScale(const char* gdkScale, const char* xResources);
// The same, not rounded down (an Xft.dpi of 144 is 1.5).
double SdlDesktopScaleFactor(const char* gdkScale, const char* xResources);
// The desktop's scale where `window` is, from GDK_SCALE or the X server's
// Xft.dpi (0 when neither states one).
double SdlDesktopScaleOf(SDL_Window* window);
