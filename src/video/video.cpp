#include "video/video.h"

#include <string.h>

constexpr int kPaletteEntries = 16;
// Colour words hold 4 bits a component; 15 steps of 15 reach 225, not 255.
constexpr COLORREF kComponentScale = 15;
// LMS streams carry no palette: entry i is the grey 16 x i.
constexpr COLORREF kGreyStep = 0x00101010;

// Small frames say so below the area the blit covers.
constexpr int kSmallFrameMarkX = 0;
constexpr int kSmallFrameMarkY = 300;

// Entries 1-15 from colour words 1-15, stored high byte first: 0x0BGR.
static void BuildStreamPalette(const BYTE* block, COLORREF* palette) {
    palette[0] = 0;
    for (int i = 1; i < kPaletteEntries; ++i) {
        BYTE first = block[2 * i];
        BYTE second = block[2 * i + 1];
        COLORREF blue = (first & 0x0F) * kComponentScale;
        COLORREF green = (second >> 4) * kComponentScale;
        COLORREF red = (second & 0x0F) * kComponentScale;
        palette[i] = red + green * 0x100 + blue * 0x10000;
    }
}

static void BuildGreyPalette(COLORREF* palette) {
    palette[0] = 0;
    for (int i = 1; i < kPaletteEntries; ++i) palette[i] = (COLORREF)i * kGreyStep;
}

// One tile from the cursor on, rows top to bottom, the high nibble of each
// byte the left pixel. Returns the cursor past the tile. Inline, so that the
// compiler sees the range of each pixel's coordinates.
static inline int DrawTile(HDC dc, const BYTE* tiles, int cursor, const COLORREF* palette, int left,
                           int top) {
    for (int r = 0; r < kTileSide; ++r) {
        for (int k = 0; k < kTileSide / 2; ++k) {
            BYTE b = tiles[cursor];
            COLORREF leftColor = palette[b >> 4];
            COLORREF rightColor = palette[b & 0x0F];
            SetPixelV(dc, left + 2 * k, top + r, leftColor);
            SetPixelV(dc, left + 2 * k + 1, top + r, rightColor);
            ++cursor;
        }
    }
    return cursor;
}

// Wide and small layouts: tile rows top to bottom, tiles left to right.
static inline void DrawTileRows(HDC dc, const BYTE* tiles, const COLORREF* palette, int width,
                                int height) {
    int tilesPerRow = width / kTileSide;
    int tileCount = tilesPerRow * (height / kTileSide);
    int cursor = 0;
    for (int n = 0; n < tileCount; ++n) {
        cursor = DrawTile(dc, tiles, cursor, palette, kTileSide * (n % tilesPerRow),
                          kTileSide * (n / tilesPerRow));
    }
}

// Banded layout: bands top to bottom, each a run of tile columns left to
// right, each column's tiles top to bottom.
static inline void DrawTileBands(HDC dc, const BYTE* tiles, const COLORREF* palette) {
    constexpr int tilesPerColumn = kBandHeight / kTileSide;
    constexpr int tilesPerBand = kBandedWidth / kTileSide * tilesPerColumn;
    constexpr int tileCount = tilesPerBand * (kBandedHeight / kBandHeight);
    int cursor = 0;
    for (int n = 0; n < tileCount; ++n) {
        int column = n % tilesPerBand / tilesPerColumn;
        int band = n / tilesPerBand;
        cursor = DrawTile(dc, tiles, cursor, palette, kTileSide * column,
                          kBandHeight * band + kTileSide * (n % tilesPerColumn));
    }
}

void DrawFrame(HDC dc, StreamKind kind) {
    // What a short read leaves unfilled decodes as zeros, and nothing carries
    // over from the frame before: the palette block, and as much of the tile
    // buffer as the record's tile block fills, are cleared on every call. The
    // rest of the buffer is never decoded.
    BYTE paletteBlock[kPaletteBlockSize] = {};
    BYTE tiles[kTileBufferSize];
    COLORREF palette[kPaletteEntries];
    bool fullSize = g_frameCount < g_fullFrameLimit;

    if (kind == STREAM_LMS) {
        // Read past the limit as well, so the stream stays in step.
        memset(tiles, 0, kBandedTileBlockSize);
        _read(g_stream, tiles, kBandedTileBlockSize);
        BuildGreyPalette(palette);
        if (fullSize) DrawTileBands(dc, tiles, palette);
    } else {
        // Only ending streams have small frames. Opening streams go on with
        // full-size records past their limit, so that their blocks stay in
        // line to the end of the file.
        bool small = kind == STREAM_ENDING && !fullSize;
        int tileBlockSize = small ? kSmallTileBlockSize : kWideTileBlockSize;
        memset(tiles, 0, tileBlockSize);
        _read(g_stream, paletteBlock, kPaletteBlockSize);
        _read(g_stream, tiles, tileBlockSize);
        BuildStreamPalette(paletteBlock, palette);
        if (small) {
            DrawTileRows(dc, tiles, palette, kSmallWidth, kSmallHeight);
            TextOutA(g_windowDC, kSmallFrameMarkX, kSmallFrameMarkY, kSmallFrameMark,
                     (int)sizeof kSmallFrameMark - 1);
        } else {
            DrawTileRows(dc, tiles, palette, kWideWidth, kWideHeight);
        }
    }
    ++g_frameCount;
}
