/*
 * Picks a whole-number zoom and draws a client area of COLORREF pixels enlarged by it onto an SDL
 * surface. The starting zoom comes from the environment or the desktop and is kept in an atomic,
 * which the window's size and the drawing both read. A surface of any other size gets a fitted
 * zoom for that one draw, and the stored one stays as it was. The fullscreen flag is only kept for
 * callers: drawing goes by the surface's size alone.
 */
#include "platform/sdl/sdl_zoom.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/common/zoom.h"

namespace {

constexpr int kMaxZoom = 8;

std::atomic<int> zoom{0};  // 0 until first asked
std::atomic<bool> fullscreen{false};

int Clamp(int z) { return common::ClampZoom(z, kMaxZoom); }

// The X server's resource string, over the window's own connection and the
// X library SDL already loaded: a connection of our own would cost a few
// milliseconds of start-up.
const char* XResources(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to learn which layout of the struct the caller was built with, so it
    // must be set before the call.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so a missing one
    // ends in null and not in a load.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return nullptr;
    using StringFn = char* (*)(Display*);
    auto resources = (StringFn)dlsym(x11, "XResourceManagerString");
    const char* text = resources ? resources(info.info.x11.display) : nullptr;
    dlclose(x11);  // SDL keeps it loaded
    return text;
}

int FirstZoom(SDL_Window* window) {
    if (const char* asked = getenv("VELDRIN_ZOOM")) {
        int z = SdlParseZoom(asked);
        if (z > 0) return z;
        fprintf(stderr,
                "veldrin: VELDRIN_ZOOM=%s ignored: the zoom is a whole number from 1 to %d\n",
                asked, kMaxZoom);
    }
    // The cast drops the fraction: a desktop at 1.5 starts at zoom 1, as does one that states no
    // scale.
    int scale = (int)SdlDesktopScaleOf(window);
    return scale > 0 ? Clamp(scale) : 1;
}

}  // namespace

int SdlParseZoom(const char* text) {
    // Exactly one digit passes: "3" gives 3, while "10" and "2x" fail on their second character.
    // This holds only while kMaxZoom is a single digit.
    if (!text || text[0] < '1' || text[0] > '0' + kMaxZoom || text[1] != '\0') return 0;
    return text[0] - '0';
}

double SdlDesktopScaleFactor(const char* gdkScale, const char* xResources) {
    if (gdkScale && *gdkScale) {
        char* end = nullptr;
        long scale = strtol(gdkScale, &end, 10);
        // The whole text must be a number: "1.5" stops strtol at the point and falls through to
        // the resources.
        if (*end == '\0' && scale >= 1) return (double)scale;
    }
    if (xResources) {
        for (const char* line = xResources; line && *line;) {
            if (strncmp(line, "Xft.dpi:", 8) == 0) {
                double dpi = strtod(line + 8, nullptr);
                // 144 gives 1.5. A value below 96, or one that does not parse and reads as 0, is
                // passed over and the search goes on.
                if (dpi >= 96) return dpi / 96;
            }
            line = strchr(line, '\n');
            if (line) ++line;
        }
    }
    return 0;
}

int SdlDesktopScale(const char* gdkScale, const char* xResources) {
    return (int)SdlDesktopScaleFactor(gdkScale, xResources);
}

double SdlDesktopScaleOf(SDL_Window* window) {
    const char* gdk = getenv("GDK_SCALE");
    return SdlDesktopScaleFactor(gdk, gdk && *gdk ? nullptr : XResources(window));
}

void SdlZoomStart(SDL_Window* window) {
    // A zoom already stored, by an earlier window or by SdlSetZoom, is kept.
    if (zoom.load() == 0) zoom = FirstZoom(window);
}

int SdlZoom() {
    int z = zoom.load();
    return z > 0 ? z : 1;
}

void SdlSetZoom(int z) { zoom = Clamp(z); }
bool SdlFullscreen() { return fullscreen; }
void SdlSetFullscreen(bool on) { fullscreen = on; }

void SdlPhysicalSize(int clientWidth, int clientHeight, int* width, int* height) {
    int z = SdlZoom();
    *width = clientWidth > 0 ? clientWidth * z : 1;
    *height = clientHeight > 0 ? clientHeight * z : 1;
}

SDL_Rect SdlDrawZoomed(SDL_Surface* surface, const COLORREF* pixels, int clientWidth,
                       int clientHeight) {
    int z = SdlZoom();
    int left = 0, top = 0;
    bool asZoomed = surface->w == clientWidth * z && surface->h == clientHeight * z;
    if (!asZoomed && clientWidth > 0 && clientHeight > 0) {
        z = common::FitZoom(clientWidth, clientHeight, surface->w, surface->h);
        // A 640x480 area at zoom 2 on a 1920x1080 surface gets left 320 and top 60.
        left = (surface->w - clientWidth * z) / 2;
        top = (surface->h - clientHeight * z) / 2;
        // An area larger than the surface would start at a negative offset; it starts at the
        // corner instead and loses its right and bottom edges.
        if (left < 0) left = 0;
        if (top < 0) top = 0;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (SDL_LockSurface(surface) != 0) return SDL_Rect{0, 0, 0, 0};
    // Counted in client pixels that fit whole, so that no write passes the surface's edge.
    int width = (surface->w - left) / z < clientWidth ? (surface->w - left) / z : clientWidth;
    int height = (surface->h - top) / z < clientHeight ? (surface->h - top) / z : clientHeight;
    bool rgb888 = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                  surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    int bytes = surface->format->BytesPerPixel;
    for (int y = 0; y < height; ++y) {
        const COLORREF* src = pixels + (size_t)y * clientWidth;
        Uint8* first = (Uint8*)surface->pixels + (size_t)(top + y * z) * surface->pitch;
        for (int x = 0; x < width; ++x) {
            COLORREF c = src[x];
            // COLORREF has red in its low byte, the reverse of the surface's order: 0x000000FF
            // becomes 0xFFFF0000.
            Uint8 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            Uint32 p = rgb888 ? 0xFF000000u | ((Uint32)r << 16) | ((Uint32)g << 8) | b
                              : SDL_MapRGB(surface->format, r, g, b);
            Uint8* out = first + (size_t)(left + x * z) * bytes;
            for (int i = 0; i < z; ++i) memcpy(out + (size_t)i * bytes, &p, (size_t)bytes);
        }
        // The other rows of the zoomed pixel row are copies of the first.
        size_t rowBytes = (size_t)width * z * bytes;
        for (int i = 1; i < z; ++i)
            memcpy(first + (size_t)i * surface->pitch + (size_t)left * bytes,
                   first + (size_t)left * bytes, rowBytes);
    }
    SDL_UnlockSurface(surface);
    return SDL_Rect{left, top, width * z, height * z};
}
