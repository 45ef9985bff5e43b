// What a backend supplies off Windows, and how it puts itself in place.
//
// The player reaches its platform only through the names of platform.h. The
// shared code in common/ implements every one of them the same way for every
// backend (windows, messages, device contexts, wave-out, the start-up and
// timeGetTime), except these, which each backend defines itself:
//
//   CreateThread      sdl/sdl_seek.cpp for the backend with real threads (it
//                     starts the player's thread afresh for a seek);
//                     pending_threads.cpp for one whose message loop runs
//                     the playback thread itself
//   ExitProcess       ends the process, or throws back to the program that
//                     drives the player
//   TextOutA          draws the text where the backend shows it, or keeps it
//   the file calls    _open, _read, _lseek, _tell, _eof, _filelengthi64:
//                     posix/posix_file.cpp for a backend on real files
//   an entry point    main, which calls common::StartWinMain; none for a
//                     backend that a program drives (capture, fake)
//
// Each of those calls common::MarkPlatformCall() (call_mark.h) on entry, as
// the shared code does, so that the clock tells a wait's poll from a reading
// with work before it.
//
// Beside them a backend fills in hook tables, each by its fields' names, and
// installs them with one Install object per source file that has any:
//
//   WindowHooks   window.h     its real windows and message boxes
//   MessageHooks  messages.h   what the message loop does when idle, and how
//                              a post wakes it
//   WaveOutHooks  wave_out.h   what its device does with a written buffer
//   ClockHooks    clock.h      the system clock under the player's clock, or
//                              a clock of its own (virtual, the page's)
//   gdi           gdi_common.h sees (and may fail) the device-context calls
//   reset         its own records' share of ResetPlatform
//
//     const common::Install installed({.window = &kWindowHooks, .reset = Reset});
//
// A null table or hook leaves the shared behaviour as it is.
#pragma once

#include "platform/platform.h"

namespace common {

struct WindowHooks;
struct MessageHooks;
struct WaveOutHooks;
struct ClockHooks;

struct Installed {
    const WindowHooks* window = nullptr;
    const MessageHooks* messages = nullptr;
    const WaveOutHooks* waveOut = nullptr;
    const ClockHooks* clock = nullptr;
    bool (*gdi)(const char* operation) = nullptr;
    // Puts this piece's own records back to a process start.
    void (*reset)() = nullptr;
};

// A static object of this type puts a piece's hooks in place before main,
// and keeps them for every ResetPlatform.
class Install {
public:
    explicit Install(const Installed& piece);
};

// Puts the platform back to a process start, for a program that runs the
// player many times in one process: no windows, classes, messages, queued
// threads, device contexts, bitmaps or wave devices, the clock as at start,
// every installed hook table back in place, and each piece's own reset run.
// The player's own globals are not the platform's: ResetProcess
// (process_reset.h) resets both.
void ResetPlatform();

}  // namespace common
