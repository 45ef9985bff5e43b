// Windows, the message loop, message boxes and the window's pixels of the
// capture backend. A window is a record with a client-pixel array; each copy
// to it is a frame that goes to the run's frame handler.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/capture/capture_internal.h"
#include "platform/common/classic_frame.h"
#include "platform/common/messages.h"
#include "platform/common/window_pixels.h"

namespace capture {
namespace {

constexpr COLORREF kWindowColour = 0x00FFFFFF;

struct WindowClass {
    std::string name;
    WNDPROC proc;
};

struct Window {
    WindowClass cls;
    bool destroyed = false;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<COLORREF> pixels;
    std::vector<std::string> texts;  // drawn since the last copy
    std::vector<std::unique_ptr<VeldrinDC>> dcs;  // its device contexts
};

std::vector<WindowClass> classes;
std::vector<std::unique_ptr<Window>> windows;
int framesCopied = 0;

Window* Find(HWND hwnd) {
    for (auto& w : windows) {
        if ((HWND)w.get() == hwnd) return w.get();
    }
    return nullptr;
}

void ResizeClient(Window* w, int outerWidth, int outerHeight) {
    w->clientWidth = ClientWidthOf(outerWidth);
    w->clientHeight = ClientHeightOf(outerHeight);
    w->pixels.assign((size_t)w->clientWidth * w->clientHeight, kWindowColour);
}

WNDPROC ProcOf(HWND window) {
    Window* w = Find(window);
    return w && !w->destroyed ? w->cls.proc : nullptr;
}

WNDPROC Destroy(HWND window) {
    Window* w = Find(window);
    if (!w || w->destroyed) return nullptr;
    w->destroyed = true;
    return w->cls.proc;
}

common::Idle Idle(MSG*) {
    // The playback thread runs here, to its end or to the end of the process.
    if (RunPendingThreads()) return common::Idle::kAgain;
    // Nobody watches: once the thread is done, the window is closed.
    for (auto& w : windows) {
        if (!w->destroyed) {
            common::PostMessageTo((HWND)w.get(), WM_CLOSE, 0, 0);
            return common::Idle::kAgain;
        }
    }
    return common::Idle::kQuit;
}

void Arrive(const char*) { Activity(); }

const bool hooked = (common::messageHooks = {Arrive, ProcOf, Destroy, Idle, nullptr}, true);

}  // namespace

int FramesCopied() { return framesCopied; }

void ResetUser() {
    classes.clear();
    windows.clear();
    common::ResetMessages();
    framesCopied = 0;
}

}  // namespace capture

using namespace capture;

bool LockWindowPixels(HWND window, WindowPixels* out) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return false;
    out->pixels = w->pixels.data();
    out->width = w->clientWidth;
    out->height = w->clientHeight;
    out->stride = w->clientWidth;
    return true;
}

void UnlockWindowPixels(HWND window, bool changed) {
    Activity();
    Window* w = Find(window);
    if (!w || !changed) return;
    // The player changes its window's pixels only by copying a frame to it.
    Frame frame;
    frame.index = framesCopied++;
    frame.timeMs = NowMs();
    frame.pixels = w->pixels.data();
    frame.width = w->clientWidth;
    frame.height = w->clientHeight;
    frame.texts = &w->texts;
    if (CurrentHandlers().frame) CurrentHandlers().frame(frame);
    w->texts.clear();
}

WORD RegisterClassA(const WNDCLASSA* wndClass) {
    Activity();
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    for (auto& c : classes) {
        if (c.name == wndClass->lpszClassName) return 0;
    }
    classes.push_back({wndClass->lpszClassName, wndClass->lpfnWndProc});
    return (WORD)(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int width, int height, HWND,
                     HMENU, HINSTANCE, LPVOID) {
    Activity();
    const WindowClass* cls = nullptr;
    for (auto& c : classes) {
        if (className && c.name == className) cls = &c;
    }
    if (!cls) return nullptr;
    auto w = std::make_unique<Window>();
    w->cls = *cls;
    ResizeClient(w.get(), width, height);
    windows.push_back(std::move(w));
    return (HWND)windows.back().get();
}

BOOL SetWindowPos(HWND window, HWND, int, int, int cx, int cy, UINT) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return FALSE;
    ResizeClient(w, cx, cy);
    return TRUE;
}

BOOL ShowWindow(HWND, int) {
    Activity();
    return FALSE;  // nothing is ever shown
}

BOOL UpdateWindow(HWND) {
    Activity();
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    Activity();
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    if (CurrentHandlers().message) {
        CurrentHandlers().message(t, c);
    } else if (c.empty()) {
        fprintf(stderr, "%s\n", t.c_str());
    } else {
        fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    }
    return 1;  // IDOK
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    static int arrow;
    return (HCURSOR)&arrow;
}

HDC GetDC(HWND window) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return nullptr;
    // Kept with the window, which lives to the end of the run.
    w->dcs.push_back(std::make_unique<VeldrinDC>());
    w->dcs.back()->window = window;
    return w->dcs.back().get();
}

BOOL TextOutA(HDC dc, int, int, LPCSTR text, int length) {
    Activity();
    if (!dc || !text || length < 0) return FALSE;
    // The player's texts all lie below the client area of its window, so
    // they change no pixel of a frame; they are kept for the handler.
    if (dc->window) {
        Window* w = Find(dc->window);
        if (w && !w->destroyed) w->texts.emplace_back(text, (size_t)length);
    }
    return TRUE;
}
