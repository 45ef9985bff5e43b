// The recording test double of the platform layer. Unit tests link it in
// place of a real backend and read back what the player did.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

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

struct Window {
    std::string className;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool destroyed = false;
    WNDPROC proc = nullptr;
    std::vector<std::string> sizeChangesWhileHidden;  // "WxH" for every resize before it was shown
};

struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID param;
};

// Everything the double records. Reset() puts it back to a fresh process.
extern std::vector<std::string> calls;  // platform calls in order, by name
extern std::vector<MessageBoxCall> messageBoxes;
extern std::vector<std::unique_ptr<Window>> windows;
extern std::vector<WNDCLASSA> classes;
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
};
void ServeFile(const std::string& path, std::vector<uint8_t> bytes);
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

Window* WindowOf(HWND window);

void Reset();
// Resets the areas other files of the double own; each registers itself.
void RegisterReset(void (*reset)());

}  // namespace fake
