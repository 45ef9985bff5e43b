/*
 * Holds the tables of windows and classes under windowLock and carries out the window calls on
 * them. A window's handle is the address of its Window; a destroyed one is only marked, and stays
 * in the table with its contexts until a reset. The calls change a window under the lock and run
 * the backend's hooks and the window procedure after releasing it, as these may call back in.
 * Drawing is bracketed by LockWindowPixels and UnlockWindowPixels, which hold the lock from one to
 * the other.
 */
#include "platform/common/window.h"

#include <stdio.h>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/classic_frame.h"

namespace common {

std::mutex windowLock;
std::vector<std::unique_ptr<Window>> windows;

namespace {

struct WindowClass {
    // A copy of its own, because the record's lpszClassName still points at the caller's text.
    std::string name;
    WNDCLASSA record;  // as registered
};

std::vector<std::unique_ptr<WindowClass>> classes;  // under windowLock

// False, from the hook, makes the callers that heed it fail before they touch anything; the two
// pixel-lock functions ignore it.
bool Arrive(const char* name) {
    MarkPlatformCall();
    return !windowHooks.arrive || windowHooks.arrive(name);
}

// The caller must hold windowLock, as for WindowOf.
Window* LiveWindow(HWND window) {
    Window* w = WindowOf(window);
    return w && !w->destroyed ? w : nullptr;
}

}  // namespace

// Compares addresses without reading through the handle, so null or an unknown value is simply not
// found. Destroyed windows are found too.
Window* WindowOf(HWND window) {
    for (auto& w : windows) {
        if ((HWND)w.get() == window) return w.get();
    }
    return nullptr;
}

WNDPROC ProcOf(HWND window) {
    std::lock_guard<std::mutex> hold(windowLock);
    Window* w = LiveWindow(window);
    return w ? w->proc : nullptr;
}

HWND FirstLiveWindow() {
    std::lock_guard<std::mutex> hold(windowLock);
    for (auto& w : windows) {
        if (!w->destroyed) return (HWND)w.get();
    }
    return nullptr;
}

// The mark is set under the lock before anything is told, so a second call, even from the
// WM_DESTROY handler, finds no live window and returns false. The Window itself stays in the
// table, which keeps w valid for the hook.
bool Destroy(HWND window) {
    Window* w;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> hold(windowLock);
        w = LiveWindow(window);
        if (!w) return false;
        w->destroyed = true;
        w->visible = false;
        proc = w->proc;
    }
    if (windowHooks.destroyed) windowHooks.destroyed(w);
    // Called directly with the procedure saved above: ProcOf already answers null for this window.
    proc(window, WM_DESTROY, 0, 0);
    return true;
}

// Needs windowLock held, unless the window is not in the table yet. Negative sizes count as 0.
void ResizeClient(Window* w, int clientWidth, int clientHeight) {
    int width = clientWidth > 0 ? clientWidth : 0;
    int height = clientHeight > 0 ? clientHeight : 0;
    bool redraw = (w->classStyle & (CS_HREDRAW | CS_VREDRAW)) != 0;
    // Without pixels the size does not count as unchanged, so a new window still goes on to get
    // its array.
    if (width == w->clientWidth && height == w->clientHeight && !w->pixels.empty()) return;
    std::vector<COLORREF> pixels((size_t)width * height, kWindowColour);
    // A class with either redraw style starts again in the window colour; otherwise the top left
    // overlap is kept. From 100x80 to 120x60 that is 100x60, with 20 fresh columns at the right.
    if (!redraw) {
        for (int y = 0; y < height && y < w->clientHeight; ++y) {
            for (int x = 0; x < width && x < w->clientWidth; ++x) {
                // The two arrays have different row lengths: going from 100 to 120 wide, pixel (5,
                // 2) moves from index 205 to 245.
                pixels[(size_t)y * width + x] = w->pixels[(size_t)y * w->clientWidth + x];
            }
        }
    }
    w->pixels = std::move(pixels);
    w->clientWidth = width;
    w->clientHeight = height;
    w->dirty = true;
}

size_t ClassCount() {
    std::lock_guard<std::mutex> hold(windowLock);
    return classes.size();
}

// The reference outlives the lock. Records are held by pointer, so later registrations do not move
// them; a reset frees them. An index past the end throws.
const WNDCLASSA& ClassRecord(size_t i) {
    std::lock_guard<std::mutex> hold(windowLock);
    return classes.at(i)->record;
}

namespace {

void ResetWindows() {
    std::lock_guard<std::mutex> hold(windowLock);
    windows.clear();
    classes.clear();
}

const Install installed({.reset = ResetWindows});

}  // namespace

}  // namespace common

using namespace common;

bool LockWindowPixels(HWND window, WindowPixels* out) {
    Arrive("LockWindowPixels");
    // Locked by hand because on success it stays held until UnlockWindowPixels. Until then this
    // thread must not call anything that takes windowLock. After a false return there is nothing
    // to unlock.
    windowLock.lock();
    Window* w = LiveWindow(window);
    if (!w) {
        windowLock.unlock();
        return false;
    }
    out->pixels = w->pixels.data();
    out->width = w->clientWidth;
    out->height = w->clientHeight;
    out->stride = w->clientWidth;
    return true;
}

void UnlockWindowPixels(HWND window, bool changed) {
    Arrive("UnlockWindowPixels");
    Window* w = WindowOf(window);
    if (w && changed) {
        ++w->pixelUnlocksWithChanges;
        w->dirty = true;
    }
    windowLock.unlock();
    // Runs after the unlock, so the hook can lock the pixels itself to show them.
    if (w && changed && windowHooks.drawn) windowHooks.drawn(w);
}

WORD RegisterClassA(const WNDCLASSA* wndClass) {
    if (!Arrive("RegisterClassA")) return 0;
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    std::lock_guard<std::mutex> hold(windowLock);
    for (auto& c : classes) {
        // Refusing a name already registered keeps names unique, which the lookup in
        // CreateWindowExA relies on.
        if (c->name == wndClass->lpszClassName) return 0;
    }
    classes.push_back(
        std::make_unique<WindowClass>(WindowClass{wndClass->lpszClassName, *wndClass}));
    // Counted after the push, so the first class is 0xC001.
    return (WORD)(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    if (!Arrive("CreateWindowExA")) return nullptr;
    std::unique_ptr<Window> w(windowHooks.make ? windowHooks.make() : new Window);
    {
        std::lock_guard<std::mutex> hold(windowLock);
        const WindowClass* cls = nullptr;
        for (auto& c : classes) {
            if (className && c->name == className) cls = c.get();
        }
        if (!cls) return nullptr;
        w->className = cls->name;
        w->classStyle = cls->record.style;
        w->proc = cls->record.lpfnWndProc;
    }
    w->title = windowName ? windowName : "";
    w->style = style;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    // The caller gives the outer size, and the client area is derived from it. No lock is needed,
    // since no one else can find this window yet.
    ResizeClient(w.get(), ClientWidthOf(width), ClientHeightOf(height));
    // The hook sees a filled-in window that is not in the table, so looking up its handle fails at
    // this point. A refusal frees the window.
    if (windowHooks.create && !windowHooks.create(w.get())) return nullptr;
    std::lock_guard<std::mutex> hold(windowLock);
    windows.push_back(std::move(w));
    // The table holds pointers, so the address stays good as a handle when the table grows.
    return (HWND)windows.back().get();
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (!Arrive("SetWindowPos")) return FALSE;
    Window* w;
    bool moved = !(flags & SWP_NOMOVE);
    {
        std::lock_guard<std::mutex> hold(windowLock);
        w = LiveWindow(window);
        if (!w) return FALSE;
        if (moved) {
            w->x = x;
            w->y = y;
        }
        w->width = cx;
        w->height = cy;
        ResizeClient(w, ClientWidthOf(cx), ClientHeightOf(cy));
    }
    if (windowHooks.placed) windowHooks.placed(w, moved);
    return TRUE;
}

BOOL ShowWindow(HWND window, int showCommand) {
    if (!Arrive("ShowWindow")) return FALSE;
    Window* w;
    BOOL wasVisible;
    {
        std::lock_guard<std::mutex> hold(windowLock);
        w = LiveWindow(window);
        if (!w) return FALSE;
        // Saved before the change, because the result is the earlier visibility and not success:
        // showing a hidden window returns FALSE.
        wasVisible = w->visible;
        w->visible = showCommand != SW_HIDE;
        w->dirty = true;
    }
    if (windowHooks.shown) windowHooks.shown(w, showCommand);
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    if (!Arrive("UpdateWindow")) return FALSE;
    Window* w;
    {
        std::lock_guard<std::mutex> hold(windowLock);
        w = LiveWindow(window);
    }
    if (w && windowHooks.update) windowHooks.update(w);
    return TRUE;
}

// Each call makes a new context, owned by the window. Its batch starts at the client size;
// FlushBatchedPixels sizes it again when the window has changed.
HDC GetDC(HWND window) {
    if (!Arrive("GetDC")) return nullptr;
    std::lock_guard<std::mutex> hold(windowLock);
    Window* w = LiveWindow(window);
    if (!w) return nullptr;
    // Kept with the window, which the player keeps to the end.
    auto dc = std::make_unique<WindowDC>();
    dc->window = window;
    dc->batchMark = kBatchMark;
    dc->SizeBatch(w->clientWidth, w->clientHeight);
    w->dcs.push_back(std::move(dc));
    return w->dcs.back().get();
}

BOOL GdiFlush(void) {
    MarkPlatformCall();
    // Gathered first and flushed after the lock is released, because FlushBatchedPixels takes
    // windowLock through LockWindowPixels and would deadlock under it.
    std::vector<HDC> batched;
    {
        std::lock_guard<std::mutex> hold(windowLock);
        for (auto& w : windows) {
            for (auto& dc : w->dcs) {
                if (dc->batched) batched.push_back(dc.get());
            }
        }
    }
    for (HDC dc : batched) FlushBatchedPixels(dc);
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!Arrive("MessageBoxA")) return 0;
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    // A hook that takes the box answers it: nothing is printed or shown.
    if (windowHooks.takeBox && windowHooks.takeBox(owner, t, c, type)) return 1;  // IDOK
    // A terminal user sees it too; where no dialog can be shown this is all.
    if (c[0] != '\0') {
        fprintf(stderr, "%s: %s\n", c, t);
    } else {
        fprintf(stderr, "%s\n", t);
    }
    fflush(stderr);
    if (windowHooks.showBox) windowHooks.showBox(t, c);
    return 1;  // IDOK
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }  // the program carries no resources

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    // Its address serves as a constant handle that is not null.
    static int arrow;
    return (HCURSOR)&arrow;
}
