/*
 * Shows a window that waits for a movie to be dropped or chosen, then passes the window and the
 * list of files on. SdlIdleWindow sizes the window to the zoom and loops on SDL's events; dropped
 * files and the chooser's paths both go through `take`, which asks SdlFirstMovie where the list
 * starts to be playable. On success the window stays open in `idleWindow` until SdlTakeIdleWindow
 * hands it over; when the user closes it, Closed destroys it.
 */
#include "platform/sdl/sdl_idle.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "format/stream_names.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_chooser.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_seek.h"
#include "platform/sdl/sdl_zoom.h"

namespace {

// The wide movies' client area, so that the first movie mostly keeps the
// window's size; drawn at the zoom the movie will have.
constexpr int kIdleWidth = kWideWidth;
constexpr int kIdleHeight = kWideHeight;
// A COLORREF holds red in its lowest byte: red 0x20, green 0x28, blue 0x30.
constexpr COLORREF kIdleColour = 0x00302820;

SDL_Window* idleWindow = nullptr;
// Whether the desktop has a file chooser to offer (sdl_chooser.h).
bool chooser = false;

// The window's picture: its lines centred on a dark ground.
void Draw(SDL_Window* window, const char* status) {
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (!screen) return;
    std::vector<COLORREF> pixels((size_t)kIdleWidth * kIdleHeight, kIdleColour);
    // Wraps `pixels` without copying, so the vector must outlive the surface. XBGR8888 keeps red
    // in the low byte as a COLORREF does, so the text and the ground share one layout.
    SDL_Surface* client = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels.data(), kIdleWidth, kIdleHeight, 32, kIdleWidth * 4, SDL_PIXELFORMAT_XBGR8888);
    if (!client) return;
    const char* lines[] = {"Drop a movie here", chooser ? "or click to choose one" : "to play it",
                           status};
    int line = SdlTextLineHeight();
    // A null or empty status leaves two lines; a third moves the block up by half a line.
    int count = status && *status ? 3 : 2;
    int top = (kIdleHeight - count * line) / 2;
    SDL_Rect all = {0, 0, kIdleWidth, kIdleHeight};
    for (int i = 0; i < count; ++i) {
        int left = (kIdleWidth - SdlTextWidth(lines[i])) / 2;
        SdlTextOnSurface(client, all, left > 0 ? left : 0, top + i * line, lines[i]);
    }
    // This frees only the wrapper; the drawn pixels stay in the vector for the zoomed copy.
    SDL_FreeSurface(client);
    SdlDrawZoomed(screen, pixels.data(), kIdleWidth, kIdleHeight);
    SDL_UpdateWindowSurface(window);
}

SdlIdleEnd Closed(SDL_Window* window) {
    SdlChooserClose();
    SDL_DestroyWindow(window);
    return SdlIdleEnd::kClosed;
}

}  // namespace

size_t SdlFirstMovie(const std::vector<std::string>& files) {
    size_t i = 0;
    for (; i < files.size(); ++i) {
        const char* path = files[i].c_str();
        if (StreamKindOfName(path) == kNoStreamKind) continue;
        // Opened only to see whether it can be, and closed at once.
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            break;
        }
    }
    // If the third of five files is the first to pass, two are reported, 2 is returned and the
    // last two are not looked at. An empty list returns 0, which is also its size, so it reads as
    // none.
    for (size_t refused = 0; refused < i && refused < files.size(); ++refused)
        SdlSaySkipped(files[refused]);
    return i;
}

void SdlSaySkipped(const std::string& path) {
    fprintf(stderr, "veldrin: %s: not a movie the player plays, or it cannot be opened\n",
            SdlPrintable(path).c_str());
}

SdlIdleEnd SdlIdleWindow(std::vector<std::string>* movies) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    bool up = SdlInitVideo();
    // Comes before the early return, so the helper threads are started even when there is no
    // display.
    SdlStartHelpers();
    if (!up) return SdlIdleEnd::kNoWindow;
    SDL_Window* window =
        SDL_CreateWindow("VELDRIN", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kIdleWidth,
                         kIdleHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
        return SdlIdleEnd::kNoWindow;
    }
    // At the zoom the movie will have; made anew at that size, as the
    // player's window is.
    SdlZoomStart(window);
    int width, height;
    SdlPhysicalSize(kIdleWidth, kIdleHeight, &width, &height);
    if (width != kIdleWidth || height != kIdleHeight) {
        SDL_DestroyWindow(window);
        window = SDL_CreateWindow("VELDRIN", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!window) {
            fprintf(stderr, "veldrin: no window: %s\n", SDL_GetError());
            return SdlIdleEnd::kNoWindow;
        }
    }
    // Settled before the first Draw, whose second line depends on it.
    chooser = SdlChooserFound();
    Uint32 chosenEvent = SDL_RegisterEvents(1);
    SDL_ShowWindow(window);
    SdlTraceNote(0, "idle");
    const char* status = "";
    std::vector<std::string> dropped;
    // The files dropped or chosen: true when one of them is to play.
    auto take = [&](const std::vector<std::string>& files) {
        size_t first = SdlFirstMovie(files);
        if (first < files.size()) {
            // Files after the first movie are kept unchecked, so a later one may still turn out
            // not to play.
            movies->assign(files.begin() + (ptrdiff_t)first, files.end());
            // A chooser may still be open when the movie came by a drop.
            SdlChooserClose();
            idleWindow = window;
            SdlTraceNote(0, "chosen");
            return true;
        }
        // Kept for later repaints too, so the message stays until a movie is taken.
        status = "(that was no movie)";
        Draw(window, status);
        return false;
    };
    auto choose = [&] {
        // A click while a chooser is open does nothing, as SdlChooserOpen then returns false.
        if (chooser && SdlChooserOpen(chosenEvent)) SdlTraceNote(0, "chooser");
    };
    for (;;) {
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) continue;
        switch (ev.type) {
            case SDL_QUIT:
                return Closed(window);
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return Closed(window);
                // The first picture is drawn from here as well: showing the window draws nothing
                // by itself.
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    Draw(window, status);
                break;
            case SDL_KEYDOWN: {
                SDL_Keycode key = ev.key.keysym.sym;
                bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0;
                if (key == SDLK_q || (ctrl && key == SDLK_w)) return Closed(window);
                if ((ctrl && key == SDLK_o) || key == SDLK_RETURN) choose();
                break;
            }
            case SDL_MOUSEBUTTONUP:
                if (ev.button.button == SDL_BUTTON_LEFT) choose();
                break;
            case SDL_DROPFILE:
                // SDL sends one event for each file, so they are only gathered here and judged
                // together once the drop is complete. The name is copied before SDL's own string
                // is freed.
                if (ev.drop.file) dropped.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
                break;
            case SDL_DROPCOMPLETE:
                if (take(dropped)) return SdlIdleEnd::kChosen;
                // Emptied after a refused drop, or its files would be tried again with the next
                // one.
                dropped.clear();
                break;
            default:
                // The type is handed out at run time, so it cannot be a case label.
                if (ev.type == chosenEvent) {
                    auto* paths = (std::vector<std::string>*)ev.user.data1;
                    // An empty list is a cancelled chooser: it skips `take`, so the status does
                    // not complain. A taken list has been copied into `movies` before it is
                    // deleted.
                    bool taken = !paths->empty() && take(*paths);
                    delete paths;
                    if (taken) return SdlIdleEnd::kChosen;
                }
                break;
        }
    }
}

SDL_Window* SdlTakeIdleWindow() {
    SDL_Window* window = idleWindow;
    // The caller now holds the only pointer, and a second call gets null.
    idleWindow = nullptr;
    return window;
}
