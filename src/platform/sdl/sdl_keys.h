// The keys and clicks of the SDL window: what a desktop player's user expects
// of them, none of which the player itself knows about.
#pragma once

#include <SDL.h>

enum class SdlAction {
    kNone,
    kClose,  // as the window's close button
    kZoom,   // show at the zoom in `zoom`
    kToggleFullscreen,
    kLeaveFullscreen,
};

// What an input event asks of the window. Pause and fast forward act at once,
// on the player's clock and the sound device.
SdlAction SdlInputAction(const SDL_Event& ev, int* zoom);
