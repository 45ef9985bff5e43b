/*
 * Paints numbered test pictures and synthesises indexed tone chunks from just a stream kind and a
 * number, and reads both numbers back from shown colours or decoded samples. SampleContent wraps
 * the two generators as the callbacks the stream writer calls, while SampleScreen runs the
 * expected walk through the same painter to predict the display. The decoders mirror the
 * generators' layout and check arithmetic, so a change to the bit order, marker or check has to be
 * made on both sides. Nothing is kept between calls, so a frame or chunk can be produced alone.
 */
#include "writer/sample_movie.h"

#include <math.h>

#include <numbers>
#include <string>

namespace {

// Palette indices of the picture's parts.
constexpr uint8_t kCodeZero = 1;
constexpr uint8_t kTrail = 2;
constexpr uint8_t kFirstStripe = 3;
constexpr int kStripeColours = 10;
constexpr uint8_t kDigitInk = 13;
constexpr uint8_t kCodeOne = 14;
constexpr uint8_t kBar = 15;
constexpr uint8_t kBoxIndex = 0;

// Code: two rows of cells one tile in size, a marker then the bits.
constexpr int kCodeCell = kTileSide;
constexpr int kCodeCells = kSmallWidth / kCodeCell;  // 15 a row
constexpr int kMarkerCells = 3;
constexpr int kMarkerRow0 = 0b101;  // cells 0-2, cell 0 in bit 2
constexpr int kMarkerRow1 = 0b010;
constexpr int kFrameBits = 20;
constexpr int kRow0Bits = kCodeCells - kMarkerCells;  // 12
constexpr int kCheckBits = 4;
// Keeps a code whose data and check cells are all dark from passing: frame 0 has nibble sum 0 and
// so needs check 0xA, not 0.
constexpr int kCheckFlip = 0xA;
// Luminance bands a code cell must fall in: clearly dark or clearly bright.
constexpr int kDarkBelow = 80;
// Index 1 shows as 30 (nibble 2 x 15) or LMS grey 16, index 14 as 225 or 224, so both kinds clear
// the bands with room for some colour error.
constexpr int kBrightAbove = 176;

// Digits: a 3 x 5 font drawn 4 times larger on a box.
constexpr int kFontWidth = 3;
constexpr int kFontHeight = 5;
constexpr int kFontScale = 4;
constexpr int kDigitPitch = 16;
constexpr int kDigitLeft = 4;
constexpr int kDigitTop = 22;
constexpr int kBoxTop = 16;
constexpr int kBoxBottom = 48;  // exclusive
constexpr int kBoxRight = 104;  // exclusive
// Rows of the font, 3 bits each, left pixel in bit 2.
constexpr uint8_t kFont[10][kFontHeight] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Stripes and bar.
constexpr int kStripeWidth = 4;
constexpr int kStripeStep = 2;  // pixels a frame
// Same as kBoxBottom, so the bar and its trail share no pixels with the code or the digit box.
constexpr int kBarTop = 48;
constexpr int kBarWidth = 6;
constexpr int kTrailWidth = 2;
constexpr int kBarStep = 4;  // pixels a frame

// Colour words 0xHBGR (H ignored). Word 0 is never shown; word 15 cycles.
constexpr uint16_t kPalette[16] = {
    0x0FFF, 0x0222, 0x0333, 0x002A, 0x806A, 0x00AA, 0x02A4, 0x46A2,
    0x0A82, 0x0A44, 0xFA28, 0x062A, 0x0446, 0x0EEE, 0x0FFF, 0x000F,
};
constexpr int kNibble = 0x0F;
constexpr int kWordScale = 15;     // colour = nibble x 15
constexpr int kGreyRampStep = 16;  // LMS entry i = grey 16 i
constexpr int kBarCycle = 16;      // frames until word 15 repeats

// Tone.
constexpr int kSyncValue = 127;
// Digits end at 63, so none can be taken for a sync value, and four of them number 64^4 = 16777216
// chunks.
constexpr int kHeaderDigitBase = 64;
constexpr int kHeaderDigits = 4;
constexpr double kToneAmplitude = 48.0;
constexpr double kToneBase = 440.0;
constexpr int kScale[8] = {0, 2, 4, 5, 7, 9, 11, 12};
constexpr double kSemitonesPerOctave = 12.0;

// Red stays at 15 while blue falls and green rises by one a frame: frame 5 gives 0x0A5F, and frame
// 16 is back at 0x0F0F.
uint16_t BarWord(int frame) {
    int step = frame % kBarCycle;
    return static_cast<uint16_t>((kNibble - step) << 8 | step << 4 | kNibble);
}

int Luminance(Rgb c) { return (c.r + c.g + c.b) / 3; }

// Adds the frame's nibbles, keeps the low four bits of the sum and flips two of them. Frame
// 0x12345 sums to 15, so its check is 0xF ^ 0xA = 5.
int CheckOf(int frame) {
    int sum = 0;
    for (int i = 0; i < kFrameBits / 4; ++i) sum += (frame >> (4 * i)) & kNibble;
    return (sum & kNibble) ^ kCheckFlip;
}

// Bit value of code cell c in row r, the marker included.
int CodeBit(int frame, int row, int cell) {
    // The marker has its leftmost cell in the highest bit, opposite to the frame and check bits,
    // which run low bit first.
    if (cell < kMarkerCells) {
        int marker = row == 0 ? kMarkerRow0 : kMarkerRow1;
        return (marker >> (kMarkerCells - 1 - cell)) & 1;
    }
    // For frame 5000 (0x1388) row 0 carries 0x388, the next eight data cells carry 0x01, and the
    // last four hold 20 mod 16 = 4, flipped to 14.
    int bit = cell - kMarkerCells;
    if (row == 0) return (frame >> bit) & 1;
    if (bit < kFrameBits - kRow0Bits) return (frame >> (kRow0Bits + bit)) & 1;
    return (CheckOf(frame) >> (bit - (kFrameBits - kRow0Bits))) & 1;
}

// Paints back to front: the stripes fill the whole picture and the other parts overwrite them, so
// the stripes must come first and the box before its digits. frame must not be negative, since a
// minus sign would index outside the font.
void PaintPicture(Picture& picture, int frame) {
    int width = picture.width;
    int height = picture.height;
    auto at = [&](int x, int y) -> uint8_t& { return picture.pixels[y * width + x]; };

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int stripe = (x + y + kStripeStep * frame) / kStripeWidth % kStripeColours;
            at(x, y) = static_cast<uint8_t>(kFirstStripe + stripe);
        }
    }

    int barLeft = kBarStep * frame % width;
    for (int y = kBarTop; y < height; ++y) {
        for (int i = 0; i < kTrailWidth; ++i) {
            // Adding width keeps the left operand of % from going negative: with barLeft 0 and
            // width 120 the trail lands on columns 118 and 119.
            at((barLeft - kTrailWidth + i + width) % width, y) = kTrail;
        }
        for (int i = 0; i < kBarWidth; ++i) at((barLeft + i) % width, y) = kBar;
    }

    for (int row = 0; row < 2; ++row) {
        for (int cell = 0; cell < kCodeCells; ++cell) {
            uint8_t index = CodeBit(frame, row, cell) ? kCodeOne : kCodeZero;
            for (int y = 0; y < kCodeCell; ++y) {
                for (int x = 0; x < kCodeCell; ++x) {
                    at(cell * kCodeCell + x, row * kCodeCell + y) = index;
                }
            }
        }
    }

    for (int y = kBoxTop; y < kBoxBottom; ++y) {
        for (int x = 0; x < kBoxRight; ++x) at(x, y) = kBoxIndex;
    }
    std::string digits = std::to_string(frame);
    for (size_t d = 0; d < digits.size(); ++d) {
        const uint8_t* glyph = kFont[digits[d] - '0'];
        int left = kDigitLeft + kDigitPitch * static_cast<int>(d);
        for (int gy = 0; gy < kFontHeight * kFontScale; ++gy) {
            for (int gx = 0; gx < kFontWidth * kFontScale; ++gx) {
                int bits = glyph[gy / kFontScale];
                // Dividing by the scale repeats each font bit as a 4 x 4 block; gx 0-3 read bit 2,
                // the left pixel.
                if ((bits >> (kFontWidth - 1 - gx / kFontScale)) & 1) {
                    // Without this test a digit reaching past the right edge would spill onto the
                    // start of the next pixel row.
                    if (left + gx < width) at(left + gx, kDigitTop + gy) = kDigitInk;
                }
            }
        }
    }
}

}  // namespace

Picture SamplePicture(StreamKind kind, RecordLayout layout, int frame) {
    Picture picture;
    picture.layout = layout;
    picture.width = LayoutWidth(layout);
    picture.height = LayoutHeight(layout);
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    if (kind != STREAM_LMS) {
        for (int i = 0; i < 16; ++i) picture.palette[i] = kPalette[i];
        // Must follow the copy, which puts the table's own word 15 there. LMS pictures skip both
        // and keep a zeroed palette.
        picture.palette[kBar] = BarWord(frame);
    }
    PaintPicture(picture, frame);
    return picture;
}

void SampleChunk(StreamKind kind, int chunk, int length, uint8_t* out) {
    int values[kChunkHeaderSamples];
    int sum = 0;
    values[0] = kSyncValue;
    values[1] = -kSyncValue;
    values[2] = kSyncValue;
    values[3] = -kSyncValue;
    // Splits the index into base-64 digits, lowest first: chunk 100 gives 36, 1, 0, 0, whose sum
    // 37 makes the last header value 63 - 37 = 26. An index of 64^4 or more would lose its higher
    // digits.
    for (int i = 0, rest = chunk; i < kHeaderDigits; ++i, rest /= kHeaderDigitBase) {
        values[4 + i] = rest % kHeaderDigitBase;
        sum += values[4 + i];
    }
    values[kChunkHeaderSamples - 1] = kHeaderDigitBase - 1 - sum % kHeaderDigitBase;

    double rate = ParamsOf(kind).sampleRate;
    // Chunk 100 takes entry 4 of the scale, 7 semitones, which is about 659 Hz.
    double frequency = kToneBase * pow(2.0, kScale[chunk % 8] / kSemitonesPerOctave);
    for (int n = 0; n < length; ++n) {
        // The header replaces the first nine tone samples rather than delaying the tone, so the
        // sine is first heard at n = 9. A length under nine cuts the header short.
        int value = n < kChunkHeaderSamples
                        ? values[n]
                        : static_cast<int>(lround(
                              kToneAmplitude * sin(2.0 * std::numbers::pi * frequency * n / rate)));
        out[n] = EncodeRawSample(value);
    }
}

StreamContent SampleContent(StreamKind kind) {
    StreamContent content;
    // kind is captured by value because the callbacks outlive this call.
    content.record = [kind](const WalkEntry& record, uint8_t* out) {
        Picture picture = SamplePicture(kind, record.layout, record.frame);
        EncodeRecord(record.layout, picture.palette, picture.pixels.data(), out);
    };
    content.chunk = [kind](int chunk, int length, uint8_t* out) {
        SampleChunk(kind, chunk, length, out);
    };
    return content;
}

Rgb ShownColour(StreamKind kind, const uint16_t palette[16], int index) {
    if (index == 0) return Rgb{0, 0, 0};
    if (kind == STREAM_LMS) {
        uint8_t grey = static_cast<uint8_t>(kGreyRampStep * index);
        return Rgb{grey, grey, grey};
    }
    uint16_t word = palette[index];
    // Red sits in the lowest nibble: 0x0A44 gives red 60, green 60 and blue 150. Full scale is
    // 225, not 255.
    return Rgb{static_cast<uint8_t>((word & kNibble) * kWordScale),
               static_cast<uint8_t>((word >> 4 & kNibble) * kWordScale),
               static_cast<uint8_t>((word >> 8 & kNibble) * kWordScale)};
}

std::vector<Rgb> SampleScreen(StreamKind kind, int frame, int* width, int* height) {
    RecordLayout full = kind == STREAM_LMS ? LAYOUT_BANDED : LAYOUT_WIDE;
    *width = LayoutWidth(full);
    *height = LayoutHeight(full);
    std::vector<Rgb> screen(static_cast<size_t>(*width) * *height, Rgb{0, 0, 0});

    // A walk of frame + 1 frames ends with the wanted frame. It must stay unchanged below, as
    // lastFull and lastSmall point into it.
    std::vector<WalkEntry> walk = ExpectedWalk(kind, frame + 1);
    const WalkEntry* lastFull = nullptr;
    const WalkEntry* lastSmall = nullptr;
    for (const WalkEntry& entry : walk) {
        if (entry.step != WALK_RECORD || !entry.drawn) continue;
        if (entry.layout == full) {
            lastFull = &entry;
            // A full-size picture covers whatever a small one drew, so a small record counts only
            // if it comes after the last full one.
            lastSmall = nullptr;
        } else {
            lastSmall = &entry;
        }
    }
    // The order matters: the small picture goes over the top-left corner of the full one. If
    // neither was drawn, the screen stays black.
    for (const WalkEntry* entry : {lastFull, lastSmall}) {
        if (!entry) continue;
        Picture picture = SamplePicture(kind, entry->layout, entry->frame);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                screen[y * *width + x] =
                    ShownColour(kind, picture.palette, picture.pixels[y * picture.width + x]);
            }
        }
    }
    return screen;
}

int DecodeFrameCode(const Rgb* pixels, int stride, int width, int height) {
    if (width < kCodeCells * kCodeCell || height < 2 * kCodeCell) return -1;
    int frame = 0;
    int check = 0;
    for (int row = 0; row < 2; ++row) {
        for (int cell = 0; cell < kCodeCells; ++cell) {
            // Samples the middle of the cell, away from the edges it shares with its neighbours;
            // cell 3 of row 0 is read at (28, 4).
            int x = cell * kCodeCell + kCodeCell / 2;
            int y = row * kCodeCell + kCodeCell / 2;
            int luminance = Luminance(pixels[y * stride + x]);
            int bit;
            if (luminance < kDarkBelow) {
                bit = 0;
            } else if (luminance > kBrightAbove) {
                bit = 1;
            } else {
                // A mid-tone rejects the whole code rather than guessing a bit; 80 and 176
                // themselves count as mid-tones.
                return -1;
            }
            if (cell < kMarkerCells) {
                int marker = row == 0 ? kMarkerRow0 : kMarkerRow1;
                if (bit != ((marker >> (kMarkerCells - 1 - cell)) & 1)) return -1;
                continue;
            }
            int index = cell - kMarkerCells;
            if (row == 0) {
                frame |= bit << index;
            } else if (index < kFrameBits - kRow0Bits) {
                frame |= bit << (kRow0Bits + index);
            } else {
                check |= bit << (index - (kFrameBits - kRow0Bits));
            }
        }
    }
    static_assert(kRow0Bits + kCodeCells - kMarkerCells - kCheckBits == kFrameBits);
    return check == CheckOf(frame) ? frame : -1;
}

int DecodeChunkHeader(const int* values, int count) {
    if (count < kChunkHeaderSamples) return -1;
    if (values[0] != kSyncValue || values[1] != -kSyncValue || values[2] != kSyncValue ||
        values[3] != -kSyncValue) {
        return -1;
    }
    int chunk = 0;
    int sum = 0;
    // Goes from the highest digit down, multiplying what is already there by 64: digits 36, 1, 0,
    // 0 yield 1 x 64 + 36 = 100. The range test also keeps the result below 2^24.
    for (int i = kHeaderDigits - 1; i >= 0; --i) {
        int digit = values[4 + i];
        if (digit < 0 || digit >= kHeaderDigitBase) return -1;
        chunk = chunk * kHeaderDigitBase + digit;
        sum += digit;
    }
    return values[kChunkHeaderSamples - 1] == kHeaderDigitBase - 1 - sum % kHeaderDigitBase ? chunk
                                                                                            : -1;
}
