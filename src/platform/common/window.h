// Windows and window classes off Windows: the class table, the window
// records with their backing stores, placing, showing, closing, the window's
// device context, the pixels' lock, message boxes, icons and cursors, decided
// here for every backend.
//
// A backend supplies through WindowHooks only what its real windows do: make
// its own kind of record, bring up, place, show and take down a real window,
// show one after its pixels changed, and show a message box. Null hooks do
// nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/window_pixels.h"
#include "platform/platform.h"

namespace common {

// COLOR_WINDOW: the background of the player's class, to which a window's
// client area is erased.
constexpr COLORREF kWindowColour = 0x00FFFFFF;

// What a window context's batch marks its pixels with (win32_subset.h).
constexpr COLORREF kBatchMark = 0xFF000000;

// A window's device context, with the array that holds its batch.
struct WindowDC : VeldrinDC {
    std::vector<COLORREF> batch;

    // An empty batch of the size.
    void SizeBatch(int newWidth, int newHeight) {
        batch.assign((size_t)newWidth * newHeight, 0);
        pixels = batch.data();
        width = newWidth;
        height = newHeight;
        stride = newWidth;
    }
};

struct Window {
    virtual ~Window() = default;
    std::string className;
    std::string title;
    UINT classStyle = 0;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the outer rectangle
    bool visible = false;
    bool destroyed = false;
    WNDPROC proc = nullptr;
    // The client area's pixels, row by row: the outer size less the frame.
    std::vector<COLORREF> pixels;
    int clientWidth = 0, clientHeight = 0;
    int pixelUnlocksWithChanges = 0;             // times the pixels were handed back changed
    bool dirty = true;                           // changed since the backend last showed them
    std::vector<std::unique_ptr<WindowDC>> dcs;  // from GetDC, kept with the window
};

struct WindowHooks {
    // On entry to each call, by name. False fails the call as if the system
    // had run out of resources.
    bool (*arrive)(const char* name) = nullptr;
    // A new record of the backend's own kind (derived from Window).
    Window* (*make)() = nullptr;
    // Brings up the real window of a new record; false fails the creation.
    bool (*create)(Window* w) = nullptr;
    // The record was moved (when `moved`) and sized: follow it.
    void (*placed)(Window* w, bool moved) = nullptr;
    // Shows or hides the real window as w->visible now says.
    void (*shown)(Window* w, int showCommand) = nullptr;
    // Takes the real window down; the record stays, marked destroyed.
    void (*destroyed)(Window* w) = nullptr;
    // UpdateWindow: show what changed now.
    void (*update)(Window* w) = nullptr;
    // The pixels were handed back changed (outside the lock).
    void (*drawn)(Window* w) = nullptr;
    // A message box the backend takes whole; false sends its text to stderr.
    bool (*takeBox)(HWND owner, const char* text, const char* caption, UINT type) = nullptr;
    // Shows a message box after its text went to stderr.
    void (*showBox)(const char* text, const char* caption) = nullptr;
};

// The backend's hooks.
extern WindowHooks windowHooks;

// Guards the window table and every window's record and pixels; hooks are
// never called under it.
extern std::mutex windowLock;
// Every window made since the process (or the last reset) began, in order;
// a window's handle is its record's address.
extern std::vector<std::unique_ptr<Window>> windows;

// The record of a handle, gone or not, or null (under the lock).
Window* WindowOf(HWND window);
// The procedure of a live window, or null.
WNDPROC ProcOf(HWND window);
// The first window not yet destroyed, or null.
HWND FirstLiveWindow();
// Marks a live window destroyed and sends it WM_DESTROY; false when it was
// already gone.
bool Destroy(HWND window);
// Gives the client area a new size (under the lock). A class that redraws
// on a change of width or height erases all of it to the window colour;
// otherwise what was there stays and the new area shows that colour.
void ResizeClient(Window* w, int clientWidth, int clientHeight);
// The classes registered so far, in order, as registered.
size_t ClassCount();
const WNDCLASSA& ClassRecord(size_t i);

}  // namespace common
