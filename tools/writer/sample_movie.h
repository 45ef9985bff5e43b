// The sample movie: a generated moving test picture that shows each frame's
// number, and a generated tone whose chunks carry their own index, both
// readable back from what the player shows and plays.
//
// Picture (every layout; all of it inside the top-left 120 x 80, the small
// frame's area). Palette indices:
//   - code, tile rows 0 and 1 (y 0-15), 15 cells of 8 x 8 pixels each
//     (x 0-119): index 14 for a 1, index 1 for a 0.
//       row 0: cells 0-2 the marker 1 0 1, cells 3-14 bits 0-11 of the frame;
//       row 1: cells 0-2 the marker 0 1 0, cells 3-10 bits 12-19 of the
//       frame, cells 11-14 the check: (sum of the frame's five 4-bit
//       nibbles) mod 16, exclusive-or 0xA, low bit first.
//   - the frame number in decimal, no leading zeros, in a blocky 3 x 5 font
//     drawn 4 times larger (digits 12 x 20 at a pitch of 16, from (4, 22)),
//     index 13 on a box of index 0 covering x 0-103, y 16-47;
//   - behind everything else diagonal stripes 4 pixels wide of indices 3-12,
//     index 3 + ((x + y + 2 * frame) / 4) mod 10, moving with the frame;
//   - a bar of index 15, 6 pixels wide, from y 48 to the bottom, its left
//     edge at (4 * frame) mod width, with a 2-pixel trail of index 2 to its
//     left (wrapping around the picture's width).
// Opening and ending palettes: the fixed words of SamplePalette, except word
// 15, which changes with every frame (16 frames a cycle); word 0 is 0x0FFF
// to show that entry 0 is black all the same. LMS pictures use the fixed grey
// ramp of their kind with the same indices.
//
// Sound: chunk k starts with the header 127 -127 127 -127 d0 d1 d2 d3 c,
// where k = d0 + 64 d1 + 64^2 d2 + 64^3 d3 (each 0-63) and c = 63 - (d0 + d1
// + d2 + d3) mod 64; after it a sine of amplitude 48, so the header's +-127
// never occur elsewhere, at 440 Hz x 2^(s/12) with s the k mod 8-th of the
// major scale steps 0 2 4 5 7 9 11 12, counted from the chunk's first sample.
// An ending stream's switch chunk sounds as 16 samples of silence and then
// the chunk read at frame 576 again; an LMS stream's chunk 0 is silence.
#pragma once

#include <stdint.h>

#include <vector>

#include "writer/stream_writer.h"

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    RecordLayout layout = LAYOUT_NONE;
    int width = 0;
    int height = 0;
    uint16_t palette[16] = {};    // colour words (unused by LMS records)
    std::vector<uint8_t> pixels;  // palette indices, row by row
};

// The highest frame number the picture's code holds.
constexpr int kSampleMaxFrame = (1 << 20) - 1;

// Frame `frame` of the sample in a layout (kind decides the palette).
Picture SamplePicture(StreamKind kind, RecordLayout layout, int frame);

// Raw samples of chunk `chunk` of a sample of that kind.
void SampleChunk(StreamKind kind, int chunk, int length, uint8_t* out);

// The content WriteStream takes for a sample of that kind.
StreamContent SampleContent(StreamKind kind);

// The colour the player shows for palette index i of a picture of that kind.
Rgb ShownColour(StreamKind kind, const uint16_t palette[16], int index);

// What the picture area (256 x 112, or 128 x 128 for LMS streams) shows once
// the player has drawn frame `frame` of a sample: pixels a small frame leaves
// alone show the last full-size frame, and LMS frames past the limit leave
// the last drawn one. Row by row.
std::vector<Rgb> SampleScreen(StreamKind kind, int frame, int* width, int* height);

// Reads the frame number from the code of a picture whose top-left corner is
// at `pixels` (row stride in pixels); -1 when there is no valid code.
int DecodeFrameCode(const Rgb* pixels, int stride, int width, int height);

// The chunk index a header at `values` (decoded sample values) holds, or -1.
int DecodeChunkHeader(const int* values, int count);
constexpr int kChunkHeaderSamples = 9;
