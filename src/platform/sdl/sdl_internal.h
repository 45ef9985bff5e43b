// Inside the SDL backend: what its parts offer one another.
#pragma once

#include <SDL.h>
#include <spawn.h>

#include <string>

#include "platform/platform.h"

// Silences every open sound device before the process ends.
void SdlWaveStopAll();

// With VELDRIN_TRACE set: opens the record and has the clock's readings noted
// in it (sdl_trace.cpp); before the first reading.
void SdlTraceStart();
// With VELDRIN_TRACE set: notes a change of a window's pixels.
void SdlTraceDraw();
// With VELDRIN_TRACE set: notes a buffer written to a sound device.
void SdlTraceWave(const WAVEHDR* header);
// Marks what the calling thread draws next as text rather than a blit.
void SdlTraceText(bool on);
bool SdlTraceDrawingText();
// With VELDRIN_TRACE set: keeps the lines from now on (true), or writes
// those kept and every later one at once again (false).
void SdlTraceHold(bool hold);
// With VELDRIN_TRACE set: notes a step of a seek, "<ms> <what>".
void SdlTraceNote(DWORD ms, const char* what);

// Marks every window changed and has the main thread show them.
void SdlRedrawAll();
// Erases every window's client area to the window colour, as a new one is.
void SdlEraseAll();

// The display's text over the presented picture: the font's line height, and
// white text drawn from (x, y) onto a locked 32-bit surface within `clip`.
int SdlTextLineHeight();
// The width a line of text takes in the display's font.
int SdlTextWidth(const char* text);
void SdlTextOnSurface(SDL_Surface* surface, const SDL_Rect& clip, int x, int y, const char* text);

// A name for a terminal or the display: bytes that are not printable ASCII
// (and the backslash) as \xNN.
std::string SdlPrintable(const std::string& text);

// Tells on stderr that a file given to play (dropped, chosen or in turn) is
// skipped: not named like a movie, or it does not open.
void SdlSaySkipped(const std::string& path);

// Attributes for a program the player starts (a box's process, a file
// chooser): not the player's blocked Ctrl-C and SIGTERM, which end it as any
// program; the player's own signal thread ends the player. For
// posix_spawnattr_destroy after the spawn.
void SdlSpawnAttrs(posix_spawnattr_t* attr);
// Ends the player as its signal thread does when `signal` is one of those
// that end it (Ctrl-C, SIGTERM); returns otherwise.
void SdlEndOnSignal(int signal);

// Brings up SDL's video on a driver that shows windows (main thread); false,
// said on stderr, when there is no display.
bool SdlInitVideo();

// The file of the font fontconfig matches to a pattern, or "" for none.
std::string SdlFontFile(const char* name);

// Opens the text's font ahead of the first TextOutA (sdl_text.cpp), from any
// thread; a TextOutA meanwhile waits for it.
void SdlTextPreload();

// Starts the threads the player keeps beside its own (the one that takes
// Ctrl-C and SIGTERM, the font's loader), once, when SDL's video has come up.
// Not before: while SDL loads its libraries, every other thread of the
// process makes each of its page-protection changes a round of interrupts to
// the cores that thread ran on, which costs milliseconds before the first
// frame.
void SdlStartHelpers();
// Before a message box: the signal thread running, and no font being loaded
// while SDL forks the box's process.
void SdlBeforeBox();
