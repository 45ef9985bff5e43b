#include "platform/sdl/sdl_keys.h"

#include "platform/common/clock.h"
#include "platform/sdl/sdl_wave.h"

namespace {

constexpr unsigned kFastSpeed = 8;

bool fastForward = false;

void SetFastForward(bool on) {
    if (on == fastForward) return;
    fastForward = on;
    common::SetClockSpeed(on ? kFastSpeed : 1);
    // Muted while held; heard again from the next chunk the player queues.
    SdlWaveMute(on);
}

}  // namespace

SdlAction SdlInputAction(const SDL_Event& ev, int* zoom) {
    if (ev.type == SDL_MOUSEBUTTONDOWN) {
        // SDL goes on counting the clicks that follow soon after: a
        // double-click straight after the one that went fullscreen is the
        // fourth, and leaves it.
        return ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks > 0 &&
                       ev.button.clicks % 2 == 0
                   ? SdlAction::kToggleFullscreen
                   : SdlAction::kNone;
    }
    if (ev.type == SDL_KEYUP) {
        if (ev.key.keysym.sym == SDLK_RIGHT) SetFastForward(false);
        return SdlAction::kNone;
    }
    if (ev.type != SDL_KEYDOWN) return SdlAction::kNone;
    SDL_Keycode key = ev.key.keysym.sym;
    Uint16 mod = ev.key.keysym.mod;
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    if (key == SDLK_RIGHT) {
        SetFastForward(true);
        return SdlAction::kNone;
    }
    // A held key repeats; only its first press counts.
    if (ev.key.repeat) return SdlAction::kNone;
    if (key == SDLK_q || (ctrl && key == SDLK_w)) return SdlAction::kClose;
    if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)))
        return SdlAction::kToggleFullscreen;
    if (key == SDLK_ESCAPE) return SdlAction::kLeaveFullscreen;
    if (alt && key >= SDLK_1 && key <= SDLK_4) {
        *zoom = 1 + (int)(key - SDLK_1);
        return SdlAction::kZoom;
    }
    if (key == SDLK_SPACE) {
        bool pause = !common::ClockPaused();
        common::PauseClock(pause);
        SdlWavePause(pause);
    }
    return SdlAction::kNone;
}
