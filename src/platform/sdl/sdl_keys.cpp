#include "platform/sdl/sdl_keys.h"

#include "platform/common/clock.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_osd.h"
#include "platform/sdl/sdl_seek.h"
#include "platform/sdl/sdl_shot.h"
#include "platform/sdl/sdl_wave.h"

namespace {

// Speeds in quarters of the movie's own: 0.25x to 8x, halved or doubled.
constexpr unsigned kNormalQuarters = 4;
constexpr unsigned kSlowestQuarters = 1;
constexpr unsigned kFastestQuarters = 32;
constexpr long long kShortSeekMs = 5000;
constexpr long long kLongSeekMs = 60000;
constexpr int kVolumeStep = 10;

void SetSpeed(unsigned quarters) {
    if (quarters < kSlowestQuarters) quarters = kSlowestQuarters;
    if (quarters > kFastestQuarters) quarters = kFastestQuarters;
    bool changed = quarters != common::ClockQuarters();
    bool normal = quarters == kNormalQuarters;
    // Muted away from the movie's own speed, before it speeds up; heard again
    // from the next chunk the player queues once it is back.
    if (!normal) SdlWaveMute(true);
    common::SetClockQuarters(quarters);
    if (normal) SdlWaveMute(false);
    // For the trace: both clocks at the change, so that what the speed saved
    // is known whatever the machine's load did to the sound device.
    if (!changed) return;
    uint64_t systemNs, playerNs;
    common::LastClockChange(&systemNs, &playerNs);
    SdlTraceNote(
        (DWORD)(playerNs / 1000000),
        ("speed " + std::to_string(quarters) + " " + std::to_string(systemNs / 1000000)).c_str());
}

}  // namespace

SdlAction SdlInputAction(const SDL_Event& ev, int* zoom) {
    if (ev.type == SDL_MOUSEBUTTONDOWN) {
        // A click on the display's bar seeks there.
        if (ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks % 2 == 1 &&
            SdlOsdSeekAt(ev.button.x, ev.button.y))
            return SdlAction::kNone;
        // SDL goes on counting the clicks that follow soon after: a
        // double-click straight after the one that went fullscreen is the
        // fourth, and leaves it.
        return ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks > 0 &&
                       ev.button.clicks % 2 == 0
                   ? SdlAction::kToggleFullscreen
                   : SdlAction::kNone;
    }
    if (ev.type != SDL_KEYDOWN) return SdlAction::kNone;
    SDL_Keycode key = ev.key.keysym.sym;
    Uint16 mod = ev.key.keysym.mod;
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    // What the display shows changes with these: it shows for a second.
    if (!alt && !ctrl) {
        switch (key) {
            case SDLK_RIGHT:
            case SDLK_LEFT:
            case SDLK_UP:
            case SDLK_DOWN:
            case SDLK_PERIOD:
            case SDLK_COMMA:
            case SDLK_9:
            case SDLK_0:
            case SDLK_HOME:
            case SDLK_LEFTBRACKET:
            case SDLK_RIGHTBRACKET:
            case SDLK_BACKSPACE:
            case SDLK_m:
            case SDLK_o:
            case SDLK_s:
            case SDLK_SPACE:
                SdlOsdShow();
                break;
            default:
                break;
        }
    }
    // Held, these repeat as a keyboard repeats them.
    if (!alt && !ctrl) {
        switch (key) {
            case SDLK_RIGHT:
                SdlSeekBy(kShortSeekMs);
                return SdlAction::kNone;
            case SDLK_LEFT:
                SdlSeekBy(-kShortSeekMs);
                return SdlAction::kNone;
            case SDLK_UP:
                SdlSeekBy(kLongSeekMs);
                return SdlAction::kNone;
            case SDLK_DOWN:
                SdlSeekBy(-kLongSeekMs);
                return SdlAction::kNone;
            case SDLK_PERIOD:
                SdlStepForward();
                return SdlAction::kNone;
            case SDLK_COMMA:
                SdlStepBack();
                return SdlAction::kNone;
            case SDLK_9:
                SdlWaveSetVolume(SdlWaveVolume() - kVolumeStep);
                return SdlAction::kNone;
            case SDLK_0:
                SdlWaveSetVolume(SdlWaveVolume() + kVolumeStep);
                return SdlAction::kNone;
            default:
                break;
        }
    }
    // Otherwise only a key's first press counts.
    if (ev.key.repeat) return SdlAction::kNone;
    if (!alt && !ctrl) {
        switch (key) {
            case SDLK_HOME:
                SdlSeekTo(0);
                return SdlAction::kNone;
            case SDLK_LEFTBRACKET:
                SetSpeed(common::ClockQuarters() / 2);
                return SdlAction::kNone;
            case SDLK_RIGHTBRACKET:
                SetSpeed(common::ClockQuarters() * 2);
                return SdlAction::kNone;
            case SDLK_BACKSPACE:
                SetSpeed(kNormalQuarters);
                return SdlAction::kNone;
            case SDLK_m:
                SdlWaveSetMuted(!SdlWaveMuted());
                // Every period the devices fill from here on has it.
                SdlTraceNote(common::PeekPlayerClock(), SdlWaveMuted() ? "muted" : "unmuted");
                return SdlAction::kNone;
            case SDLK_s:
                SdlScreenshot();
                return SdlAction::kNone;
            case SDLK_o:
                return SdlAction::kNone;
            default:
                break;
        }
    }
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
