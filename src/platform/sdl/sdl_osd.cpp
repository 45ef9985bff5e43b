/*
 * Draws a shaded band with the time text and a progress bar at the bottom of the picture, and a
 * message band at the top. Each stays until its own deadline, or longer while the clock is paused.
 * SdlOsdShow and SdlOsdMessage only set a deadline and ask for a redraw; the pixels change later,
 * in SdlOsdDraw. That draw also remembers where the band and bar landed, and SdlOsdSeekAt tests
 * clicks against those rectangles, so no click seeks before a first draw.
 */
#include "platform/sdl/sdl_osd.h"

#include <stdio.h>

#include <atomic>

#include "platform/common/clock.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_seek.h"
#include "platform/sdl/sdl_wave.h"

namespace {

constexpr Uint32 kShownMs = 1000;
// Long enough to read a file's name.
constexpr Uint32 kMessageMs = 3000;
constexpr int kBarHeight = 3;
constexpr int kMargin = 2;

std::atomic<Uint32> shownUntil{0};
// Without this, the zero in shownUntil would count as a deadline still to come once the tick
// counter passes half its range.
std::atomic<bool> everShown{false};
// The message and until when it shows (main thread).
std::string messageLines[2];
Uint32 messageUntil = 0;
// False from a new message until its first draw, so that redraws of the same message add no
// further trace lines.
bool messageDrawn = true;
// Where the display and its bar were last drawn (main thread).
SDL_Rect lastBand = {0, 0, 0, 0};
SDL_Rect lastBar = {0, 0, 0, 0};

// Cuts off part seconds: 5999 gives "0:05", and 3725000 gives "1:02:05".
std::string Clock(unsigned ms) {
    unsigned s = ms / 1000;
    char text[32];
    if (s >= 3600) {
        snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    } else {
        snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    }
    return text;
}

// Darkens a rectangle of the surface to a third.
void Shade(SDL_Surface* surface, const SDL_Rect& r) {
    if (surface->format->BytesPerPixel != 4) {
        SDL_FillRect(surface, &r, SDL_MapRGB(surface->format, 0, 0, 0));
        return;
    }
    // Nothing is clipped here, so the rectangle must lie inside the surface. The pitch counts
    // bytes, hence the step in Uint8 before the cast to pixels.
    for (int y = r.y; y < r.y + r.h; ++y) {
        Uint32* row = (Uint32*)((Uint8*)surface->pixels + (size_t)y * surface->pitch);
        for (int x = r.x; x < r.x + r.w; ++x) {
            Uint8 red, green, blue;
            SDL_GetRGB(row[x], surface->format, &red, &green, &blue);
            row[x] = SDL_MapRGB(surface->format, red / 3, green / 3, blue / 3);
        }
    }
}

}  // namespace

void SdlOsdShow() {
    everShown = true;
    shownUntil = SDL_GetTicks() + kShownMs;
    // Shown with what the key changed, once the main thread next presents.
    SdlRedrawAll();
}

namespace {

bool BandVisible() {
    if (common::ClockPaused()) return true;
    return everShown && !SDL_TICKS_PASSED(SDL_GetTicks(), shownUntil.load());
}

bool MessageVisible() {
    if (messageLines[0].empty() && messageLines[1].empty()) return false;
    if (common::ClockPaused()) return true;
    return !SDL_TICKS_PASSED(SDL_GetTicks(), messageUntil);
}

// The message's band at the top of the picture.
void DrawMessage(SDL_Surface* surface, const SDL_Rect& picture) {
    int lineHeight = SdlTextLineHeight();
    int lines = messageLines[1].empty() ? 1 : 2;
    SDL_Rect band = {picture.x, picture.y, picture.w, lines * lineHeight + 2 * kMargin};
    // Shade would otherwise write below a picture lower than the message.
    if (band.h > picture.h) band.h = picture.h;
    Shade(surface, band);
    for (int i = 0; i < lines; ++i)
        SdlTextOnSurface(surface, band, band.x + kMargin, band.y + kMargin + i * lineHeight,
                         messageLines[i].c_str());
    if (!messageDrawn) {
        messageDrawn = true;
        std::string note = "osd " + messageLines[0] + " " + messageLines[1];
        SdlTraceNote(SdlPosition(), note.c_str());
    }
}

}  // namespace

void SdlOsdMessage(const std::string& first, const std::string& second) {
    messageLines[0] = first;
    messageLines[1] = second;
    messageUntil = SDL_GetTicks() + kMessageMs;
    messageDrawn = false;
    SdlRedrawAll();
}

unsigned SdlOsdShows() { return (BandVisible() ? 1u : 0u) | (MessageVisible() ? 2u : 0u); }

bool SdlOsdVisible() { return SdlOsdShows() != 0; }

std::string SdlOsdText(unsigned positionMs, unsigned durationMs, bool paused, unsigned quarters,
                       int volume, bool muted) {
    std::string text = Clock(positionMs) + " / " + Clock(durationMs);
    if (paused) text += "  ||";
    // Four quarters is normal speed and gets no mark; 8 gives "2x", 6 gives "1.5x" and 1 gives
    // "0.25x".
    if (quarters != 4) {
        char speed[16];
        if (quarters % 4 == 0) {
            snprintf(speed, sizeof speed, "  %ux", quarters / 4);
        } else {
            snprintf(speed, sizeof speed, "  %.2gx", quarters / 4.0);
        }
        text += speed;
    }
    if (muted) {
        text += "  mute";
    } else {
        text += "  " + std::to_string(volume) + "%";
    }
    return text;
}

bool SdlOsdSeekAt(int x, int y) {
    unsigned duration = SdlDurationMs();
    if (!BandVisible() || duration == 0 || lastBar.w <= 0) return false;
    if (x < lastBand.x || x >= lastBand.x + lastBand.w || y < lastBand.y ||
        y >= lastBand.y + lastBand.h)
        return false;
    // Clicks in the margins count as the bar's ends. With a bar at x 2, 316 wide, and a duration
    // of 188000, a click at 160 is 158 along and seeks to 94000. The long long keeps the product
    // from overflowing.
    long long along = x < lastBar.x ? 0 : x >= lastBar.x + lastBar.w ? lastBar.w : x - lastBar.x;
    SdlSeekTo(along * duration / lastBar.w);
    SdlOsdShow();
    return true;
}

void SdlOsdDraw(SDL_Surface* surface, const SDL_Rect& picture) {
    if (MessageVisible() && SDL_LockSurface(surface) == 0) {
        DrawMessage(surface, picture);
        SDL_UnlockSurface(surface);
    }
    if (!BandVisible()) return;
    unsigned duration = SdlDurationMs();
    unsigned position = SdlPosition();
    if (duration > 0 && position > duration) position = duration;
    std::string text = SdlOsdText(position, duration, common::ClockPaused(),
                                  common::ClockQuarters(), SdlWaveVolume(), SdlWaveMuted());
    int lineHeight = SdlTextLineHeight();
    // With a line height of 16 the band is 16 + 3 + 4 = 23 high, so in a picture 240 high it
    // starts 217 down.
    SDL_Rect band = {picture.x, picture.y + picture.h - lineHeight - kBarHeight - 2 * kMargin,
                     picture.w, lineHeight + kBarHeight + 2 * kMargin};
    // A picture lower than the band is covered whole, which keeps the shading inside it.
    if (band.y < picture.y) band = picture;
    if (SDL_LockSurface(surface) != 0) return;
    Shade(surface, band);
    SdlTextOnSurface(surface, band, band.x + kMargin, band.y + kMargin, text.c_str());
    SDL_UnlockSurface(surface);
    SDL_Rect bar = {band.x + kMargin, band.y + band.h - kMargin - kBarHeight, band.w - 2 * kMargin,
                    kBarHeight};
    lastBand = band;
    // Saved at full width, before the played part shortens it below, since clicks are measured
    // against the whole bar.
    lastBar = bar;
    SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 96, 96, 96));
    if (duration > 0) {
        bar.w = (int)((long long)bar.w * position / duration);
        SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 255, 255, 255));
    }
}
