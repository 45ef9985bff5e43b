// TextOutA over SDL2_ttf: the context's text colour on an opaque white
// background, as a fresh window context draws it, into the window's pixels.
//
// Called from the playback thread several times a frame, so each character
// is rendered once into a coverage cell and later calls only blend cells.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/common/call_mark.h"
#include "platform/common/window_pixels.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

// The face, where the package the player depends on puts it, and as asked
// of fontconfig where it is not: a system without it gets its nearest
// scalable monospaced one. The path is tried first because loading
// fontconfig's configuration costs some 10 ms of the start-up, before the
// first frame's text can be drawn.
const char kUsualFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char kFontName[] = "DejaVu Sans Mono:spacing=mono:scalable=true";
constexpr int kFontPoints = 16;  // about 16 pixels high
constexpr COLORREF kBackground = 0x00FFFFFF;

// Guards the font and the cells. Taken before the window's pixels, never
// while they are locked.
std::mutex textLock;
bool fontTried = false;
TTF_Font* font = nullptr;
// Every character of a monospaced font fills a cell of the same size.
int cellWidth = 0;
int cellHeight = 0;

// A character's coverage, cellWidth x cellHeight, 0 background to 255 text.
struct Cell {
    bool rendered = false;
    std::vector<Uint8> coverage;
};
Cell cells[256];

}  // namespace

std::string SdlFontFile(const char* name) {
    std::string path;
    FcPattern* pattern = FcNameParse((const FcChar8*)name);
    if (!pattern) return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = (const char*)file;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

namespace {

// Opened on first use, on whichever thread draws text first.
bool FontReady() {
    if (fontTried) return font != nullptr;
    fontTried = true;
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return false;
    font = TTF_OpenFont(kUsualFontPath, kFontPoints);
    if (!font) {
        std::string file = SdlFontFile(kFontName);
        if (!file.empty()) font = TTF_OpenFont(file.c_str(), kFontPoints);
    }
    if (!font) return false;
    int advance = 0;
    if (TTF_GlyphMetrics(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance) != 0) advance = 0;
    cellWidth = advance;
    cellHeight = TTF_FontHeight(font);
    if (cellWidth <= 0 || cellHeight <= 0) {
        TTF_CloseFont(font);
        font = nullptr;
    }
    return font != nullptr;
}

const Cell& CellOf(unsigned char c) {
    Cell& cell = cells[c];
    if (cell.rendered) return cell;
    cell.rendered = true;
    cell.coverage.assign((size_t)cellWidth * cellHeight, 0);
    // The bytes are ANSI text; their Latin-1 code points stand in for the
    // code page. Control characters draw as blank cells.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return cell;
    SDL_Color text = {255, 255, 255, 255};
    SDL_Color background = {0, 0, 0, 255};
    // An 8-bit surface whose palette runs from background to text, so each
    // pixel's index is its coverage.
    SDL_Surface* glyph = TTF_RenderGlyph_Shaded(font, c, text, background);
    if (!glyph) return cell;
    if (glyph->format->BitsPerPixel == 8) {
        int width = glyph->w < cellWidth ? glyph->w : cellWidth;
        int height = glyph->h < cellHeight ? glyph->h : cellHeight;
        for (int y = 0; y < height; ++y) {
            const Uint8* row = (const Uint8*)glyph->pixels + y * glyph->pitch;
            for (int x = 0; x < width; ++x) cell.coverage[(size_t)y * cellWidth + x] = row[x];
        }
    }
    SDL_FreeSurface(glyph);
    return cell;
}

COLORREF Blend(COLORREF color, unsigned coverage) {
    unsigned rest = 255 - coverage;
    unsigned r = ((color & 0xFF) * coverage + (kBackground & 0xFF) * rest + 127) / 255;
    unsigned g =
        (((color >> 8) & 0xFF) * coverage + ((kBackground >> 8) & 0xFF) * rest + 127) / 255;
    unsigned b =
        (((color >> 16) & 0xFF) * coverage + ((kBackground >> 16) & 0xFF) * rest + 127) / 255;
    return r | g << 8 | b << 16;
}

// Draws the cells left to right from (x, y), clipped to the target. True when
// any pixel changed.
bool DrawCells(const WindowPixels& target, long long x, int y, const Cell* const* text, int count,
               COLORREF color) {
    COLORREF textColor = color & 0x00FFFFFF;
    int top = y < 0 ? 0 : y;
    int bottom = (long long)y + cellHeight < target.height ? y + cellHeight : target.height;
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        long long cellLeft = x + (long long)i * cellWidth;
        int left = cellLeft < 0 ? 0 : cellLeft > target.width ? target.width : (int)cellLeft;
        int right =
            cellLeft + cellWidth < target.width ? (int)(cellLeft + cellWidth) : target.width;
        for (int py = top; py < bottom && left < right; ++py) {
            COLORREF* out = target.pixels + (size_t)py * target.stride;
            const Uint8* in = text[i]->coverage.data() + (size_t)(py - y) * cellWidth;
            for (int px = left; px < right; ++px) {
                unsigned c = in[px - cellLeft];
                out[px] = c == 0 ? kBackground : c == 255 ? textColor : Blend(textColor, c);
            }
            changed = true;
        }
    }
    return changed;
}

}  // namespace

void SdlTextPreload() {
    std::lock_guard<std::mutex> hold(textLock);
    FontReady();
}

int SdlTextLineHeight() {
    std::lock_guard<std::mutex> hold(textLock);
    return FontReady() ? cellHeight : 0;
}

int SdlTextWidth(const char* text) {
    std::lock_guard<std::mutex> hold(textLock);
    return FontReady() ? (int)strlen(text) * cellWidth : 0;
}

void SdlTextOnSurface(SDL_Surface* surface, const SDL_Rect& clip, int x, int y, const char* text) {
    std::lock_guard<std::mutex> hold(textLock);
    if (!FontReady() || surface->format->BytesPerPixel != 4) return;
    for (int i = 0; text[i] != '\0'; ++i) {
        const Cell& cell = CellOf((unsigned char)text[i]);
        int left = x + i * cellWidth;
        for (int cy = 0; cy < cellHeight; ++cy) {
            int py = y + cy;
            if (py < clip.y || py >= clip.y + clip.h) continue;
            Uint32* row = (Uint32*)((Uint8*)surface->pixels + (size_t)py * surface->pitch);
            for (int cx = 0; cx < cellWidth; ++cx) {
                int px = left + cx;
                if (px < clip.x || px >= clip.x + clip.w) continue;
                unsigned c = cell.coverage[(size_t)cy * cellWidth + cx];
                if (c == 0) continue;
                Uint8 r, g, b;
                SDL_GetRGB(row[px], surface->format, &r, &g, &b);
                auto mix = [c](Uint8 under) {
                    return (Uint8)((255 * c + under * (255 - c) + 127) / 255);
                };
                row[px] = SDL_MapRGB(surface->format, mix(r), mix(g), mix(b));
            }
        }
    }
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    common::MarkPlatformCall();
    FlushBatchedPixels(dc);
    if (!dc || !text || length < 0) return FALSE;
    std::lock_guard<std::mutex> hold(textLock);
    // Without the font the text is skipped; the player ignores the result.
    if (!FontReady()) return FALSE;

    // Rendered before the window is locked, so that the main thread never
    // waits on the font; a piece at a time, to need no allocation.
    constexpr int kPiece = 64;
    const Cell* piece[kPiece];
    for (int done = 0; done < length; done += kPiece) {
        int count = length - done < kPiece ? length - done : kPiece;
        for (int i = 0; i < count; ++i) piece[i] = &CellOf((unsigned char)text[done + i]);
        long long pieceX = x + (long long)done * cellWidth;
        WindowPixels target;
        if (dc->window) {
            if (!LockWindowPixels(dc->window, &target)) return FALSE;
            bool changed = DrawCells(target, pieceX, y, piece, count, dc->textColor);
            SdlTraceText(true);
            UnlockWindowPixels(dc->window, changed);
            SdlTraceText(false);
        } else if (dc->pixels) {
            target = {dc->pixels, (int)dc->width, (int)dc->height, (int)dc->stride};
            DrawCells(target, pieceX, y, piece, count, dc->textColor);
        }
    }
    return TRUE;
}
