// The window the player opens when the desktop starts it with no movie: it
// asks for one to be dropped onto it, and the player then plays in it.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

enum class SdlIdleEnd {
    kChosen,    // movies were dropped: the first of them is a movie's name
    kClosed,    // the user closed the window
    kNoWindow,  // no display to open it on
};

// Shows the window and waits (main thread, before the player starts) for a
// drop with a movie in it; `movies` then holds the dropped files from the
// first movie on. Drops with none leave the window waiting.
SdlIdleEnd SdlIdleWindow(std::vector<std::string>* movies);

// Of files dropped, chosen or handed over: the first whose name is a movie's
// and that opens; those before it are refused on stderr. files.size() for
// none.
size_t SdlFirstMovie(const std::vector<std::string>& files);

// The idle window, for the player's window to take over (null when there is
// none); once.
SDL_Window* SdlTakeIdleWindow();
