// The on-screen display of the SDL player: the position and the duration, a
// bar, the pause and speed marks and the volume, drawn over the presented
// picture (never into the player's pixels): for a second after each key, on
// O, and while paused. Hidden, every pixel of the window is the player's.
#pragma once

#include <SDL.h>

#include <string>

// Shows the display for a second from now.
void SdlOsdShow();
// Shows a message of up to two lines at the top of the picture for a while
// (and while paused), such as where a screenshot went (main thread).
void SdlOsdMessage(const std::string& first, const std::string& second);
// Whether it shows now: after a key, or while paused; or a message.
bool SdlOsdVisible();
// Which parts show, as bits (the band 1, a message 2): each change is drawn.
unsigned SdlOsdShows();
// The display's line of text for a position and a duration in milliseconds,
// the speed in quarters and the volume ("0:05 / 3:08  || 2x  50%").
std::string SdlOsdText(unsigned positionMs, unsigned durationMs, bool paused, unsigned quarters,
                       int volume, bool muted);
// A click at (x, y) of the window: on the display while it shows, a seek to
// the point of the bar below it; true when it was that.
bool SdlOsdSeekAt(int x, int y);
// Draws it over `picture`, the part of the surface that shows the client
// area (main thread).
void SdlOsdDraw(SDL_Surface* surface, const SDL_Rect& picture);
