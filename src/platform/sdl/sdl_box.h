// Message boxes of the SDL player, at the desktop's scale. SDL's own box on
// X11 draws with a fixed core font whatever the scale; this one draws with a
// scalable font sized by GDK_SCALE or Xft.dpi. It runs in a process of its
// own, the player started again with kSdlBoxWord, much as SDL runs its box in
// a forked child: a box asked for on the player's thread then takes no
// events from the main thread's loop, and shares nothing with the player.
#pragma once

// The first argument that makes the player a box's process: followed by the
// player's process id, the caption and the text.
constexpr const char kSdlBoxWord[] = "--veldrin-message-box";

// Shows the box and waits until it is dismissed. False when its process
// could not be started (the caller then shows SDL's own).
bool SdlShowScaledBox(const char* caption, const char* text);

// The box's process: shows it and returns once it is dismissed (the exit
// code, 0; 1 without a display).
int SdlBoxMain(const char* playerPid, const char* caption, const char* text);
