// One picture of the input, already at its layout's size, turned into what a
// frame record holds: 16 colour words and a palette index per pixel.
//
// In three steps, so that palettes stay put from frame to frame: the colours
// of each picture are counted on any thread (AnalyseColours), its palette is
// chosen in frame order from them and the previous frame's (ChoosePalette),
// and the pixels are mapped onto it on any thread again (MapPixels).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "format/stream_walk.h"

enum DitherMode {
    DITHER_NONE,     // each pixel the nearest palette colour
    DITHER_FS,       // Floyd-Steinberg error diffusion
    DITHER_ORDERED,  // a fixed 8 x 8 threshold pattern, the same in every frame
};

// The colour the decoder shows for a colour word: each nibble times 15.
void WordColour(uint16_t word, uint8_t rgb[3]);
// A component snapped to the nearest value the decoder can show, as a nibble.
int GridNibble(int component);

struct GridColour {
    int r, g, b;  // on the grid: multiples of 15
    bool operator==(const GridColour&) const = default;
};

// A picture's colours: its pixels counted by grid colour, and its own
// palette: the colours libimagequant's median cut picks for it, refined on
// its counted colours, on the grid, with the entries freed where two of them
// meet on one grid colour filled again.
struct PictureColours {
    struct Bin {
        GridColour grid;
        int count;
        float r, g, b;  // the mean of its pixels
    };
    std::vector<Bin> bins;
    std::vector<GridColour> own;  // black first, each once
};

// Entry 0 black, then the entries in use, each on the grid and each once.
struct FramePalette {
    std::vector<GridColour> colours;
    void Words(uint16_t words[16]) const;
};

// Wide and small layouts. False, with *error set, when the quantizer fails.
bool AnalyseColours(RecordLayout layout, const uint8_t* rgb, PictureColours* colours,
                    std::string* error);

// The palette of a picture: the previous frame's while it still fits (its
// entries kept in their places, the ones the picture no longer needs given to
// colours it does), else the picture's own; either way every entry the grid
// has colours for is filled. `previous` is null for the first frame.
FramePalette ChoosePalette(const PictureColours& colours, const FramePalette* previous);

// Maps `rgb` (LayoutWidth x LayoutHeight pixels, 3 bytes each, row by row)
// onto the palette (wide and small layouts) or onto the grey ramp from luma
// (the banded layout, which takes no palette). False, with *error set, when
// the quantizer fails.
bool MapPixels(RecordLayout layout, const uint8_t* rgb, const FramePalette* palette,
               DitherMode dither, uint8_t* indices, std::string* error);
