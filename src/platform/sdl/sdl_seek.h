// Seeking and frame steps of the SDL player. The player itself only plays
// from the start: a seek starts its thread afresh and runs its clock ahead
// as a machine of infinite speed would, with nothing shown or heard, to the
// target; then it plays on. What is on screen and in the sound device is
// then exactly what an unbroken play has at that time.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// What a seek needs of the player whose thread it starts afresh; the
// program's glue (src/sdl_player_glue.cpp) installs it before main. Without
// it the player's thread runs once, and no movie's length is known.
struct SdlPlayerHooks {
    int (*stream)();          // the movie's open file
    int (*fullFrameLimit)();  // the frame limit WinMain set before the thread
    HWND (*mainWindow)();
    HDC (*frameDC)();  // the memory context the thread made, to let go of
    // Every global back as WinMain left them when it started the thread: its
    // window and window context kept, `stream` the movie's file and
    // `fullFrameLimit` the frame limit.
    void (*putBack)(int stream, int fullFrameLimit);
};
void SdlInstallPlayer(const SdlPlayerHooks* player);

// The player's clock, in milliseconds from the start of the movie.
DWORD SdlPosition();
// How long the movie plays, known from its kind and size (0 before it
// starts).
DWORD SdlDurationMs();
// Seeks to `ms` (below 0: the start); a seek while one is under way adds to
// its target. Paused, the player stays paused there.
void SdlSeekBy(long long deltaMs);
void SdlSeekTo(long long ms);
// Pauses and shows the next frame, or the one before the frame on screen.
void SdlStepForward();
void SdlStepBack();
// Plays the movie at `path` in place of the one playing, from its start, in
// the same window (main thread). False, with nothing changed, for a name that
// is not a movie's or a file that cannot be opened.
bool SdlPlayInstead(const char* path);

// While the player runs ahead: the window keeps what it showed before.
bool SdlSeeking();

// For the window layer: the pixels of a window changed, on the drawing
// thread. Throws to start the player afresh when a seek asks for it.
void SdlSeekDrawn();
// Movies dropped together: the first that plays in place of this one, the
// rest one after the other as each ends (main thread).
void SdlPlayInTurn(const std::vector<std::string>& paths);
// For the main thread when idle: a movie that ended with others queued
// after it gives way to the next that opens, or the process ends.
void SdlPlayNextIfDue();

// Movies to play one after the other once the first ends, as a drop of
// several queues them (before the player starts).
void SdlQueueInTurn(const std::vector<std::string>& paths);

// For ExitProcess: on the player's thread while a seek unwinds it, throws
// instead of ending; at the movie's end with others queued, waits for the
// main thread to start the next.
void SdlSeekBeforeExit(UINT exitCode);
