// The desktop's file chooser for the idle window, where there is one: GTK's
// dialog through zenity, or KDE's through kdialog, each run as a program of
// its own, so that the player depends on neither.
#pragma once

#include <SDL.h>

// Whether one of them is on the PATH.
bool SdlChooserFound();
// Opens it (main thread). Once it closes, an event of type `doneEvent`
// arrives whose data1 is a heap std::vector<std::string> of the chosen paths
// (empty when it was cancelled), for the receiver to delete. False when none
// could start or one is open already.
bool SdlChooserOpen(Uint32 doneEvent);
// Closes one still open.
void SdlChooserClose();
