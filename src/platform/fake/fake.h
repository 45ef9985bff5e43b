// The recording test double of the platform layer. Unit tests link it in
// place of a real backend and read back what the player did.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/classic_frame.h"
#include "platform/common/window.h"
#include "platform/platform.h"

namespace fake {

// Thrown by ExitProcess so a test can see the exit code of any path.
struct ProcessExit {
    int code;
};

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// A window: the shared record (its class, title, style, outer rectangle,
// visibility, client pixels, ...) and what only the double notes of it.
struct Window : common::Window {
    std::vector<std::string> sizeChangesWhileHidden;  // "WxH" for every resize before it was shown
};

// The windows and classes made so far, in order, as the shared window code
// keeps them.
struct WindowList {
    size_t size() const;
    bool empty() const { return size() == 0; }
    Window* operator[](size_t i) const;
};
struct ClassList {
    size_t size() const;
    bool empty() const { return size() == 0; }
    const WNDCLASSA& operator[](size_t i) const;
};

struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID param;
};

// Everything the double records. ResetProcess (process_reset.h) puts it back
// to a fresh process.
extern std::vector<std::string> calls;  // platform calls in order, by name
extern std::vector<MessageBoxCall> messageBoxes;
extern const WindowList windows;
extern const ClassList classes;
extern std::vector<ThreadStart> threads;
extern int showCommandSeen;

// Knobs.
extern bool failRegisterClass;
extern bool failCreateWindow;
// When the message queue is empty, GetMessageA acts as if the user closed
// the window; otherwise it reports the quit with this many idle polls left.
extern bool closeWhenIdle;

// The clock: timeGetTime returns clockMs and then adds clockStepMs to it.
extern DWORD clockMs;
extern DWORD clockStepMs;

// Files served by _open, by exact path. The bytes are shared so a test may
// change or truncate a file while it is open.
struct File {
    std::vector<uint8_t> bytes;
    bool isFolder = false;
    // When nonzero the file is `bytes` over and over to this many bytes: a
    // large file without holding all of it.
    int64_t repeatedSize = 0;
};
void ServeFile(const std::string& path, std::vector<uint8_t> bytes);
void ServeRepeatedFile(const std::string& path, std::vector<uint8_t> pattern, int64_t size);
void ServeFolder(const std::string& path);
std::shared_ptr<File> FileAt(const std::string& path);
// Position of an open handle (for tests of the walk).
long PositionOf(int fd);
// Every read made: offset and count asked, bytes delivered.
struct ReadCall {
    int fd;
    long offset;
    unsigned count;
    int delivered;
};
extern std::vector<ReadCall> reads;
struct SeekCall {
    int fd;
    long offset;
    int origin;
    long result;
};
extern std::vector<SeekCall> seeks;
// Makes _eof report an error (-1).
extern bool failEof;
// Milliseconds that every _read takes on the clock, to see which steps count
// against a frame's time.
extern DWORD readCostMs;

Window* WindowOf(HWND window);

// ---- Device contexts -------------------------------------------------------

// A window's client area before anything is drawn: the class background.
constexpr COLORREF kWindowBackground = common::kWindowColour;

// Every TextOutA, on any device context.
struct TextCall {
    HDC dc;
    int x, y;
    std::string text;
    COLORREF color;  // the context's text colour at the call
};
extern std::vector<TextCall> texts;

// Makes the nth call (counted from 1 since Reset) of a shared device-context
// operation fail: "CreateCompatibleBitmap", "CreateCompatibleDC",
// "SelectObject" or "BitBlt". Calls of these are recorded in `calls`.
void FailGdiCall(const std::string& operation, int nth);
// Makes the nth call of such an operation end the process with the code
// (ProcessExit) instead, to stop a walk after a number of frames ("BitBlt").
void ExitAtGdiCall(const std::string& operation, int nth, int code);

// The window with its client pixels, at its current size. Null for an
// unknown window.
Window* ClientPixels(HWND window);
// A pixel of a memory context's bitmap or of a window context's client
// area; 0xFFFFFFFF outside them.
COLORREF PixelOf(HDC dc, int x, int y);

}  // namespace fake
