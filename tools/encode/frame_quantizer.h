// One picture of the input, already at its layout's size, turned into what a
// frame record holds: 16 colour words and a palette index per pixel.
#pragma once

#include <stdint.h>

#include <string>

#include "writer/stream_walk.h"

enum DitherMode {
    DITHER_NONE,  // each pixel the nearest palette colour
    DITHER_FS,    // Floyd-Steinberg error diffusion
};

// The colour the decoder shows for a colour word: each nibble times 15.
void WordColour(uint16_t word, uint8_t rgb[3]);
// A component snapped to the nearest value the decoder can show, as a nibble.
int GridNibble(int component);

// Quantizes `rgb` (LayoutWidth x LayoutHeight pixels, 3 bytes each, row by
// row). Wide and small layouts: 15 colours of the picture's own on the 12-bit
// grid, word 0 and entry 0 black. Banded layout: the fixed grey ramp, from
// luma. `palette` receives the 16 words, `indices` one index per pixel. False,
// with *error set, when the quantizer fails.
bool QuantizeFrame(RecordLayout layout, const uint8_t* rgb, DitherMode dither, uint16_t palette[16],
                   uint8_t* indices, std::string* error);
