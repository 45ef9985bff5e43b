// Windows, the message loop, message boxes and the window's pixels over SDL2.
//
// The main thread owns SDL's video side: it creates the window, pumps events
// and presents the window's backing store. Other threads draw into that store
// under a lock and post a wake-up event; the main thread then presents it.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/classic_frame.h"
#include "platform/common/messages.h"
#include "platform/common/window_pixels.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

constexpr COLORREF kWindowColour = 0x00FFFFFF;

struct WindowClass {
    std::string name;
    UINT style;
    WNDPROC proc;
};

struct Window {
    WindowClass cls;
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    bool destroyed = false;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<COLORREF> pixels;  // the backing store, clientWidth x clientHeight
    bool dirty = true;
};

std::mutex lock;  // guards windows and their pixels
std::vector<WindowClass> classes;
std::vector<std::unique_ptr<Window>> windows;
Uint32 wakeEvent = (Uint32)-1;
std::atomic<bool> wakePending{false};

Window* Find(HWND hwnd) {
    for (auto& w : windows) {
        if ((HWND)w.get() == hwnd) return w.get();
    }
    return nullptr;
}

Window* FindSdl(Uint32 id) {
    for (auto& w : windows) {
        if (!w->destroyed && w->sdlId == id) return w.get();
    }
    return nullptr;
}

void Wake() {
    if (wakeEvent == (Uint32)-1 || wakePending.exchange(true)) return;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = wakeEvent;
    SDL_PushEvent(&ev);
}

// Erases the backing store to the window colour at a new client size.
void ResizeStore(Window* w, int width, int height) {
    w->clientWidth = width > 0 ? width : 0;
    w->clientHeight = height > 0 ? height : 0;
    w->pixels.assign((size_t)w->clientWidth * w->clientHeight, kWindowColour);
    w->dirty = true;
}

// Copies the backing store to the window's surface. Main thread only.
void Present(Window* w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface) return;
    std::lock_guard<std::mutex> guard(lock);
    if (!w->dirty || w->destroyed) return;
    w->dirty = false;
    if (SDL_LockSurface(surface) != 0) return;
    int width = surface->w < w->clientWidth ? surface->w : w->clientWidth;
    int height = surface->h < w->clientHeight ? surface->h : w->clientHeight;
    bool rgb888 = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                  surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    for (int y = 0; y < height; ++y) {
        const COLORREF* src = &w->pixels[(size_t)y * w->clientWidth];
        Uint8* row = (Uint8*)surface->pixels + (size_t)y * surface->pitch;
        for (int x = 0; x < width; ++x) {
            COLORREF c = src[x];
            Uint8 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            if (rgb888) {
                ((Uint32*)row)[x] = 0xFF000000u | ((Uint32)r << 16) | ((Uint32)g << 8) | b;
            } else {
                Uint32 p = SDL_MapRGB(surface->format, r, g, b);
                memcpy(row + x * surface->format->BytesPerPixel, &p,
                       surface->format->BytesPerPixel);
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(w->sdl);
}

void PresentAll() {
    std::vector<Window*> live;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& w : windows) {
            if (!w->destroyed && w->dirty) live.push_back(w.get());
        }
    }
    for (Window* w : live) Present(w);
}

WNDPROC DestroyWindow(HWND hwnd) {
    WNDPROC proc = nullptr;
    SDL_Window* sdl = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        Window* w = Find(hwnd);
        if (!w || w->destroyed) return nullptr;
        w->destroyed = true;
        proc = w->cls.proc;
        sdl = w->sdl;
        w->sdl = nullptr;
    }
    if (sdl) SDL_DestroyWindow(sdl);
    return proc;
}

WNDPROC ProcOf(HWND hwnd) {
    std::lock_guard<std::mutex> guard(lock);
    Window* w = Find(hwnd);
    return w && !w->destroyed ? w->cls.proc : nullptr;
}

HWND FirstLiveWindow() {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& w : windows) {
        if (!w->destroyed) return (HWND)w.get();
    }
    return nullptr;
}

// Turns one SDL event into a message; false when it makes none.
bool Translate(const SDL_Event& ev, MSG* msg) {
    *msg = MSG{};
    msg->time = SDL_GetTicks();
    if (ev.type == SDL_QUIT) {
        // A close request from outside (the last window) closes the window.
        msg->hwnd = FirstLiveWindow();
        msg->message = WM_CLOSE;
        return msg->hwnd != nullptr;
    }
    if (ev.type != SDL_WINDOWEVENT) return false;
    Window* w;
    {
        std::lock_guard<std::mutex> guard(lock);
        w = FindSdl(ev.window.windowID);
        if (!w) return false;
        msg->hwnd = (HWND)w;
        switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                msg->message = WM_CLOSE;
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (ev.window.data1 != w->clientWidth || ev.window.data2 != w->clientHeight) {
                    // The class redraws on any change of width or height.
                    ResizeStore(w, ev.window.data1, ev.window.data2);
                }
                msg->message = WM_SIZE;
                msg->lParam = (LPARAM)(((DWORD)ev.window.data2 << 16) | (WORD)ev.window.data1);
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                w->dirty = true;
                msg->message = WM_PAINT;
                return true;
            default:
                return false;
        }
    }
}

bool ShowsNothing() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

// Brings up SDL's video on a driver that shows windows: the one of each
// display that is named, a few times each (a loaded X server may refuse a
// connection for a moment), saying why it failed. With none named SDL
// chooses, and one that shows nothing means there is no display.
bool InitVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const char* drivers[2] = {};
    int count = 0;
    if (!getenv("SDL_VIDEODRIVER")) {
        if (wayland && *wayland) drivers[count++] = "wayland";
        if (display && *display) drivers[count++] = "x11";
    }
    if (count == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
            return false;
        }
        if (getenv("SDL_VIDEODRIVER") || !ShowsNothing()) return true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        fprintf(stderr, "veldrin: no window: no display\n");
        return false;
    }
    // Only the drivers of the displays that are named: left to choose, SDL
    // would go on to others (and their libraries to stderr) whenever the
    // first connection fails.
    for (int d = 0; d < count; ++d) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers[d]);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) SDL_Delay(50);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        }
    }
    fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
    return false;
}

// With nothing posted: shows what changed and waits for SDL's next event.
common::Idle Idle(MSG* msg) {
    PresentAll();
    SDL_Event ev;
    if (!SDL_WaitEventTimeout(&ev, 100)) return common::Idle::kAgain;
    if (ev.type == wakeEvent) {
        wakePending = false;
        return common::Idle::kAgain;
    }
    return Translate(ev, msg) ? common::Idle::kMessage : common::Idle::kAgain;
}

const bool hooked =
    (common::messageHooks = {nullptr, ProcOf, DestroyWindow, Idle, Wake}, true);

}  // namespace

void SdlPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    common::PostMessageTo(window, message, wParam, lParam);
}

bool LockWindowPixels(HWND window, WindowPixels* out) {
    lock.lock();
    Window* w = Find(window);
    if (!w || w->destroyed) {
        lock.unlock();
        return false;
    }
    out->pixels = w->pixels.data();
    out->width = w->clientWidth;
    out->height = w->clientHeight;
    out->stride = w->clientWidth;
    return true;
}

void UnlockWindowPixels(HWND window, bool changed) {
    Window* w = Find(window);
    if (w && changed) w->dirty = true;
    lock.unlock();
    if (changed) {
        SdlTraceDraw();
        Wake();
    }
}

WORD RegisterClassA(const WNDCLASSA* wndClass) {
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    std::lock_guard<std::mutex> guard(lock);
    for (auto& c : classes) {
        if (c.name == wndClass->lpszClassName) return 0;
    }
    classes.push_back({wndClass->lpszClassName, wndClass->style, wndClass->lpfnWndProc});
    return (WORD)(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    WindowClass cls;
    {
        std::lock_guard<std::mutex> guard(lock);
        bool found = false;
        for (auto& c : classes) {
            if (c.name == className) {
                cls = c;
                found = true;
            }
        }
        if (!found) return nullptr;
    }
    // A software surface comes up in a fraction of a millisecond; the
    // accelerated path costs 60 ms and more before the first frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!InitVideo()) return nullptr;
    if (wakeEvent == (Uint32)-1) wakeEvent = SDL_RegisterEvents(1);
    int clientWidth = ClientWidthOf(width);
    int clientHeight = ClientHeightOf(height);
    int px = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : x;
    int py = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : y;
    SDL_Window* sdl = SDL_CreateWindow(windowName, px, py, clientWidth > 0 ? clientWidth : 1,
                                       clientHeight > 0 ? clientHeight : 1,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdl) {
        fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->sdl = sdl;
    w->sdlId = SDL_GetWindowID(sdl);
    ResizeStore(w.get(), clientWidth, clientHeight);
    std::lock_guard<std::mutex> guard(lock);
    windows.push_back(std::move(w));
    return (HWND)windows.back().get();
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    SDL_Window* sdl;
    {
        std::lock_guard<std::mutex> guard(lock);
        Window* w = Find(window);
        if (!w || w->destroyed) return FALSE;
        sdl = w->sdl;
        ResizeStore(w, ClientWidthOf(cx), ClientHeightOf(cy));
    }
    if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(sdl, x, y);
    int cw = ClientWidthOf(cx), ch = ClientHeightOf(cy);
    SDL_SetWindowSize(sdl, cw > 0 ? cw : 1, ch > 0 ? ch : 1);
    return TRUE;
}

BOOL ShowWindow(HWND window, int showCommand) {
    SDL_Window* sdl;
    {
        std::lock_guard<std::mutex> guard(lock);
        Window* w = Find(window);
        if (!w || w->destroyed) return FALSE;
        sdl = w->sdl;
        w->dirty = true;
    }
    BOOL wasVisible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
    if (showCommand == SW_HIDE) {
        SDL_HideWindow(sdl);
    } else {
        SDL_ShowWindow(sdl);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND) {
    PresentAll();
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    // A terminal user sees it too; where no dialog can be shown this is all.
    if (c[0] != '\0') {
        fprintf(stderr, "%s: %s\n", c, t);
    } else {
        fprintf(stderr, "%s\n", t);
    }
    fflush(stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, c, t, nullptr);
    return 1;  // IDOK
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }  // the program carries no resources

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    static int arrow;
    return (HCURSOR)&arrow;
}

HDC GetDC(HWND window) {
    {
        std::lock_guard<std::mutex> guard(lock);
        Window* w = Find(window);
        if (!w || w->destroyed) return nullptr;
    }
    HDC dc = new VeldrinDC{};  // lives as long as the process, as the player keeps it
    dc->window = window;
    return dc;
}
