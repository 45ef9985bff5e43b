// The real windows over SDL2: what the shared window and message code leaves
// to a backend (bringing up, placing, showing and taking down a window,
// presenting its backing store, waking the loop, a message box).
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

#include "platform/common/messages.h"
#include "platform/common/window.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

struct Window : common::Window {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
};

using common::windowLock;

Uint32 wakeEvent = (Uint32)-1;
std::atomic<bool> wakePending{false};

Window* FindSdl(Uint32 id) {
    for (auto& record : common::windows) {
        Window* w = static_cast<Window*>(record.get());
        if (!w->destroyed && w->sdlId == id) return w;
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

// Copies the backing store to the window's surface. Main thread only.
void Present(Window* w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface) return;
    std::lock_guard<std::mutex> guard(windowLock);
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
        std::lock_guard<std::mutex> guard(windowLock);
        for (auto& w : common::windows) {
            if (!w->destroyed && w->dirty) live.push_back(static_cast<Window*>(w.get()));
        }
    }
    for (Window* w : live) Present(w);
}

// Turns one SDL event into a message; false when it makes none.
bool Translate(const SDL_Event& ev, MSG* msg) {
    *msg = MSG{};
    msg->time = SDL_GetTicks();
    if (ev.type == SDL_QUIT) {
        // A close request from outside (the last window) closes the window.
        msg->hwnd = common::FirstLiveWindow();
        msg->message = WM_CLOSE;
        return msg->hwnd != nullptr;
    }
    if (ev.type != SDL_WINDOWEVENT) return false;
    Window* w;
    {
        std::lock_guard<std::mutex> guard(windowLock);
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
                    common::ResizeClient(w, ev.window.data1, ev.window.data2);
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

// Brings up the real window, hidden until it is shown.
bool Create(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    // A software surface comes up in a fraction of a millisecond; the
    // accelerated path costs 60 ms and more before the first frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!InitVideo()) return false;
    if (wakeEvent == (Uint32)-1) wakeEvent = SDL_RegisterEvents(1);
    int px = w->x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : w->x;
    int py = w->x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : w->y;
    w->sdl = SDL_CreateWindow(w->title.c_str(), px, py, w->clientWidth > 0 ? w->clientWidth : 1,
                              w->clientHeight > 0 ? w->clientHeight : 1,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!w->sdl) {
        fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
        return false;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    return true;
}

void Placed(common::Window* record, bool moved) {
    Window* w = static_cast<Window*>(record);
    if (moved) SDL_SetWindowPosition(w->sdl, w->x, w->y);
    SDL_SetWindowSize(w->sdl, w->clientWidth > 0 ? w->clientWidth : 1,
                      w->clientHeight > 0 ? w->clientHeight : 1);
}

void Shown(common::Window* record, int showCommand) {
    Window* w = static_cast<Window*>(record);
    if (showCommand == SW_HIDE) {
        SDL_HideWindow(w->sdl);
    } else {
        SDL_ShowWindow(w->sdl);
    }
}

void Destroyed(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    SDL_Window* sdl = w->sdl;
    {
        std::lock_guard<std::mutex> guard(windowLock);
        w->sdl = nullptr;
    }
    if (sdl) SDL_DestroyWindow(sdl);
}

void Update(common::Window*) { PresentAll(); }

void Drawn(common::Window*) {
    SdlTraceDraw();
    Wake();
}

void ShowBox(const char* text, const char* caption) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}

common::Window* Make() { return new Window; }

const common::WindowHooks kSdlWindowHooks = {
    nullptr, Make, Create, Placed, Shown, Destroyed, Update, Drawn, nullptr, ShowBox};
const common::MessageHooks kSdlMessageHooks = {nullptr, Idle, Wake};

const bool hooked =
    (common::windowHooks = kSdlWindowHooks, common::messageHooks = kSdlMessageHooks, true);

}  // namespace

void SdlPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    common::PostMessageTo(window, message, wParam, lParam);
}
