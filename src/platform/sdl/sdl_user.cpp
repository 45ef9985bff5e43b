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

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/messages.h"
#include "platform/common/window.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_box.h"
#include "platform/sdl/sdl_idle.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_osd.h"
#include "platform/sdl/sdl_seek.h"
#include "platform/sdl/sdl_shot.h"
#include "platform/sdl/sdl_zoom.h"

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

// Copies the backing store to the window's surface. Main thread only. While
// a seek runs ahead the window keeps what it showed.
void Present(Window* w) {
    if (SdlSeeking()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface) return;
    SDL_Rect picture;
    {
        std::lock_guard<std::mutex> guard(windowLock);
        if (!w->dirty || w->destroyed) return;
        w->dirty = false;
        picture = SdlDrawZoomed(surface, w->pixels.data(), w->clientWidth, w->clientHeight);
    }
    // Over the picture on screen, never into the window's pixels; outside
    // the lock, which the player's text drawing takes after the font's.
    if (SdlOsdVisible()) SdlOsdDraw(surface, picture);
    SDL_UpdateWindowSurface(w->sdl);
}

// The files of a drop under way.
std::vector<std::string> dropped;

// The display comes and goes with the time: each change is shown at once.
unsigned osdShown = 0;
// The cursor hides a second after the mouse last moved in fullscreen.
constexpr Uint32 kCursorHideMs = 1000;
Uint32 lastMotion = 0;
bool cursorHidden = false;

// Noted in the trace with the milliseconds since the last motion.
void ShowCursor(bool on) {
    if (on == !cursorHidden) return;
    cursorHidden = !on;
    SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
    std::string note = std::string(on ? "cursor shown " : "cursor hidden ") +
                       std::to_string(SDL_GetTicks() - lastMotion);
    SdlTraceNote(SdlPosition(), note.c_str());
}

void FollowTime() {
    SdlScreenshotIfDue();
    SdlPlayNextIfDue();
    unsigned shown = SdlOsdShows();
    if (shown != osdShown) {
        osdShown = shown;
        SdlRedrawAll();
    }
    if (!SdlFullscreen()) {
        ShowCursor(true);
    } else if (!cursorHidden && SDL_TICKS_PASSED(SDL_GetTicks(), lastMotion + kCursorHideMs)) {
        ShowCursor(false);
    }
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

// Carries out what a key or click asks of the window (main thread).
void Act(Window* w, SdlAction action, int zoom) {
    SDL_Window* sdl;
    int clientWidth, clientHeight;
    {
        std::lock_guard<std::mutex> guard(windowLock);
        if (w->destroyed || !w->sdl) return;
        sdl = w->sdl;
        clientWidth = w->clientWidth;
        clientHeight = w->clientHeight;
        w->dirty = true;
    }
    bool fullscreen = SdlFullscreen();
    if (action == SdlAction::kLeaveFullscreen && !fullscreen) return;
    if (action == SdlAction::kZoom) {
        SdlSetZoom(zoom);
        if (fullscreen) return;  // the zoom of the window to come back to
        // A maximised window takes no size until it is restored.
        if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(sdl);
        int width, height;
        SdlPhysicalSize(clientWidth, clientHeight, &width, &height);
        SDL_SetWindowSize(sdl, width, height);
        return;
    }
    // The window's own size comes back with the window on leaving.
    lastMotion = SDL_GetTicks();
    SdlSetFullscreen(!fullscreen);
    SDL_SetWindowFullscreen(sdl, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
    if (ev.type == SDL_DROPFILE) {
        // Files dropped onto the window play in place of this one, in turn.
        if (ev.drop.file) dropped.emplace_back(ev.drop.file);
        SDL_free(ev.drop.file);
        return false;
    }
    if (ev.type == SDL_DROPCOMPLETE) {
        SdlPlayInTurn(dropped);
        dropped.clear();
        return false;
    }
    if (ev.type == SDL_MOUSEMOTION) {
        lastMotion = SDL_GetTicks();
        ShowCursor(true);
        return false;
    }
    if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_MOUSEBUTTONDOWN) {
        int zoom = 0;
        SdlAction action = SdlInputAction(ev, &zoom);
        if (action == SdlAction::kNone) return false;
        Uint32 id = ev.type == SDL_MOUSEBUTTONDOWN ? ev.button.windowID : ev.key.windowID;
        Window* w;
        {
            std::lock_guard<std::mutex> guard(windowLock);
            w = FindSdl(id);
        }
        if (!w) return false;
        if (action == SdlAction::kClose) {
            msg->hwnd = (HWND)w;
            msg->message = WM_CLOSE;
            return true;
        }
        Act(w, action, zoom);
        return false;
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
                // Fullscreen, maximised or resized, the window shows the same
                // client area, at the largest zoom that fits.
                w->dirty = true;
                return false;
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
    // X11 drops a press that comes within 10 ms of the window taking focus.
    // A click on the idle window or the display's bar is meant to act even
    // when it is the click that focused the window, as a button's does; and
    // on a busy machine the focus and the press are read in one batch, so
    // the first click after the pointer came in was lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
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

}  // namespace

bool SdlInitVideo() { return InitVideo(); }

namespace {

// With nothing posted: shows what changed and waits for SDL's next event.
common::Idle Idle(MSG* msg) {
    FollowTime();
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
bool SdlCreate(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    // A software surface comes up in a fraction of a millisecond; the
    // accelerated path costs 60 ms and more before the first frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    bool up = InitVideo();
    SdlStartHelpers();
    if (!up) return false;
    if (wakeEvent == (Uint32)-1) wakeEvent = SDL_RegisterEvents(1);
    int width, height;
    SdlPhysicalSize(w->clientWidth, w->clientHeight, &width, &height);
    // Started from the desktop with no movie, the window that asked for one
    // is the player's from here on.
    if (SDL_Window* idle = SdlTakeIdleWindow()) {
        w->sdl = idle;
        SDL_SetWindowTitle(idle, w->title.c_str());
        SDL_SetWindowSize(idle, width, height);
        w->sdlId = SDL_GetWindowID(idle);
        return true;
    }
    int px = w->x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : w->x;
    int py = w->x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : w->y;
    w->sdl = SDL_CreateWindow(w->title.c_str(), px, py, width, height,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!w->sdl) {
        fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
        return false;
    }
    // The desktop's scale is known once there is a window on it. A window
    // resized before it is first shown may show its first frames at the old
    // size, so one at another zoom is made anew.
    SdlZoomStart(w->sdl);
    int zoomedWidth, zoomedHeight;
    SdlPhysicalSize(w->clientWidth, w->clientHeight, &zoomedWidth, &zoomedHeight);
    if (zoomedWidth != width || zoomedHeight != height) {
        SDL_DestroyWindow(w->sdl);
        w->sdl = SDL_CreateWindow(w->title.c_str(), px, py, zoomedWidth, zoomedHeight,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!w->sdl) {
            fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
            return false;
        }
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    return true;
}

void SdlPlaced(common::Window* record, bool moved) {
    Window* w = static_cast<Window*>(record);
    if (moved) SDL_SetWindowPosition(w->sdl, w->x, w->y);
    int width, height;
    SdlPhysicalSize(w->clientWidth, w->clientHeight, &width, &height);
    SDL_SetWindowSize(w->sdl, width, height);
}

void SdlShown(common::Window* record, int showCommand) {
    Window* w = static_cast<Window*>(record);
    if (showCommand == SW_HIDE) {
        SDL_HideWindow(w->sdl);
    } else {
        SDL_ShowWindow(w->sdl);
    }
}

void SdlDestroyed(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    SDL_Window* sdl = w->sdl;
    {
        std::lock_guard<std::mutex> guard(windowLock);
        w->sdl = nullptr;
    }
    if (sdl) SDL_DestroyWindow(sdl);
}

void SdlUpdate(common::Window*) { PresentAll(); }

void SdlDrawn(common::Window*) {
    SdlTraceDraw();
    // Running ahead, nothing is shown: the main thread is not woken for
    // each of the thousands of frames passed.
    if (!SdlSeeking()) Wake();
    SdlSeekDrawn();
}

void SdlShowBox(const char* text, const char* caption) {
    SdlBeforeBox();
    if (!SdlShowScaledBox(caption, text))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}

// Named with the backend, so that a backtrace through common/ says whose hook it is.
common::Window* SdlMake() { return new Window; }

const common::WindowHooks kSdlWindowHooks = {.make = SdlMake,
                                             .create = SdlCreate,
                                             .placed = SdlPlaced,
                                             .shown = SdlShown,
                                             .destroyed = SdlDestroyed,
                                             .update = SdlUpdate,
                                             .drawn = SdlDrawn,
                                             .showBox = SdlShowBox};
const common::MessageHooks kSdlMessageHooks = {.idle = Idle, .wake = Wake};
const common::Install installed({.window = &kSdlWindowHooks, .messages = &kSdlMessageHooks});

}  // namespace

void SdlRedrawAll() {
    {
        std::lock_guard<std::mutex> guard(windowLock);
        for (auto& w : common::windows) w->dirty = true;
    }
    Wake();
}

void SdlEraseAll() {
    std::lock_guard<std::mutex> guard(windowLock);
    for (auto& w : common::windows) {
        std::fill(w->pixels.begin(), w->pixels.end(), common::kWindowColour);
        w->dirty = true;
    }
}
