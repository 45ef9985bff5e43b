#include "platform/sdl/sdl_box.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_zoom.h"

extern char** environ;

namespace {

// At scale 1, in pixels: near the sizes of the desktop's own dialogs.
constexpr int kFontPixels = 13;
constexpr int kMargin = 14;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr double kLargestScale = 8;
const char kUsualFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kFontName[] = "DejaVu Sans:scalable=true";

TTF_Font* OpenFont(int pixels) {
    if (TTF_Init() != 0) return nullptr;
    TTF_Font* font = TTF_OpenFont(kUsualFontPath, pixels);
    if (!font) {
        std::string file = SdlFontFile(kFontName);
        if (!file.empty()) font = TTF_OpenFont(file.c_str(), pixels);
    }
    return font;
}

// The text's lines; a line feed that ends it starts no line of its own.
std::vector<std::string> LinesOf(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

struct Layout {
    int width = 0, height = 0;
    int lineHeight = 0;
    SDL_Rect button = {0, 0, 0, 0};
};

Layout LayOut(TTF_Font* font, const std::vector<std::string>& lines, double scale) {
    Layout l;
    int margin = (int)(kMargin * scale);
    l.lineHeight = TTF_FontLineSkip(font);
    int widest = 0;
    for (const std::string& line : lines) {
        int w = 0, h = 0;
        if (!line.empty() && TTF_SizeText(font, line.c_str(), &w, &h) == 0)
            widest = std::max(widest, w);
    }
    l.button.w = (int)(kButtonWidth * scale);
    l.button.h = (int)(kButtonHeight * scale);
    l.width = std::max(widest, l.button.w) + 2 * margin;
    l.height = (int)lines.size() * l.lineHeight + l.button.h + 3 * margin;
    l.button.x = (l.width - l.button.w) / 2;
    l.button.y = l.height - margin - l.button.h;
    return l;
}

void Text(SDL_Surface* screen, TTF_Font* font, const std::string& text, int x, int y) {
    if (text.empty()) return;
    SDL_Surface* drawn = TTF_RenderText_Blended(font, text.c_str(), SDL_Color{0, 0, 0, 255});
    if (!drawn) return;
    SDL_Rect at = {x, y, drawn->w, drawn->h};
    SDL_BlitSurface(drawn, nullptr, screen, &at);
    SDL_FreeSurface(drawn);
}

void Draw(SDL_Window* window, TTF_Font* font, const std::vector<std::string>& lines,
          const Layout& l, double scale) {
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (!screen) return;
    int margin = (int)(kMargin * scale);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0xF2, 0xF2, 0xF2));
    for (size_t i = 0; i < lines.size(); ++i)
        Text(screen, font, lines[i], margin, margin + (int)i * l.lineHeight);
    int border = std::max(1, (int)scale);
    SDL_FillRect(screen, &l.button, SDL_MapRGB(screen->format, 0x80, 0x80, 0x80));
    SDL_Rect inside = {l.button.x + border, l.button.y + border, l.button.w - 2 * border,
                       l.button.h - 2 * border};
    SDL_FillRect(screen, &inside, SDL_MapRGB(screen->format, 0xE4, 0xE4, 0xE4));
    int w = 0, h = 0;
    TTF_SizeText(font, "OK", &w, &h);
    Text(screen, font, "OK", l.button.x + (l.button.w - w) / 2, l.button.y + (l.button.h - h) / 2);
    SDL_UpdateWindowSurface(window);
}

bool Inside(const SDL_Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

}  // namespace

bool SdlShowScaledBox(const char* caption, const char* text) {
    std::string pid = std::to_string((long)getpid());
    char* argv[] = {(char*)"veldrin", (char*)kSdlBoxWord, (char*)pid.c_str(),
                    (char*)caption,   (char*)text,        nullptr};
    // The box's process takes Ctrl-C and SIGTERM as any program does; the
    // player's own signal thread ends the player, and the box goes with it.
    posix_spawnattr_t attr;
    SdlSpawnAttrs(&attr);
    pid_t child = 0;
    int rc = posix_spawn(&child, "/proc/self/exe", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return true;
    }
    // Ctrl-C reaches the box's process and the player together. The box may
    // go first and let the player run on to its own end before the signal
    // thread has taken the signal: the player ends as that thread would.
    if (WIFSIGNALED(status)) SdlEndOnSignal(WTERMSIG(status));
    return true;
}

int SdlBoxMain(const char* playerPid, const char* caption, const char* text) {
    // Gone when the player goes, also when it ended before this line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if ((long)getppid() != atol(playerPid)) return 1;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl-C ends this process by the signal, not as a quit event that reads
    // as the box's OK: the player tells the one from the other.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!SdlInitVideo()) return 1;
    // The scale is known once there is a window on the desktop; a window
    // resized before it is first shown may come up at the old size, so the
    // box is made anew at its own.
    SDL_Window* probe = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1,
                                         1, SDL_WINDOW_HIDDEN);
    if (!probe) return 1;
    double scale = SdlDesktopScaleOf(probe);
    SDL_DestroyWindow(probe);
    scale = scale < 1 ? 1 : scale > kLargestScale ? kLargestScale : scale;
    TTF_Font* font = OpenFont((int)(kFontPixels * scale + 0.5));
    if (!font) return 1;
    std::vector<std::string> lines = LinesOf(text);
    Layout l = LayOut(font, lines, scale);
    SDL_Window* window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          l.width, l.height, 0);
    if (!window) return 1;
    SDL_RaiseWindow(window);
    for (;;) {
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) return 0;
        switch (ev.type) {
            case SDL_QUIT:
                return 0;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return 0;
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    ev.window.event == SDL_WINDOWEVENT_SHOWN)
                    Draw(window, font, lines, l, scale);
                break;
            case SDL_KEYDOWN:
                switch (ev.key.keysym.sym) {
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                    case SDLK_SPACE:
                    case SDLK_ESCAPE:
                        return 0;
                    default:
                        break;
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.button == SDL_BUTTON_LEFT &&
                    Inside(l.button, ev.button.x, ev.button.y))
                    return 0;
                break;
            default:
                break;
        }
    }
}
