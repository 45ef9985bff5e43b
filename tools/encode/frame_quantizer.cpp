#include "encode/frame_quantizer.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kColours = 16;
constexpr int kGridStep = 15;  // the decoder's multiplier per nibble
constexpr int kMaxNibble = 15;
constexpr int kGreyStep = 16;  // the LMS ramp: entry i is grey 16 i

struct Colour {
    int r, g, b;
    bool operator==(const Colour&) const = default;
};

struct LiqAttr {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImage {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResult {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

std::vector<uint8_t> Rgba(const uint8_t* rgb, int pixels) {
    std::vector<uint8_t> rgba(static_cast<size_t>(pixels) * 4);
    for (int i = 0; i < pixels; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

int Distance(const Colour& a, int r, int g, int b) {
    return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

int Nearest(const std::vector<Colour>& colours, int r, int g, int b) {
    int best = 0;
    int bestDistance = Distance(colours[0], r, g, b);
    for (size_t i = 1; i < colours.size(); ++i) {
        int d = Distance(colours[i], r, g, b);
        if (d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

const char* LiqReason(liq_error code) {
    switch (code) {
        case LIQ_OUT_OF_MEMORY:
            return "the quantizer ran out of memory";
        case LIQ_QUALITY_TOO_LOW:
            return "the quantizer found no palette good enough";
        default:
            return "the quantizer failed";
    }
}

// The palette libimagequant picks for the picture, black one of its colours.
bool PickColours(std::vector<uint8_t>& rgba, int width, int height, std::vector<Colour>* picked,
                 std::string* error) {
    std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
    liq_set_max_colors(attr.get(), kColours);
    std::unique_ptr<liq_image, LiqImage> image(
        liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    if (!attr || !image) {
        *error = LiqReason(LIQ_OUT_OF_MEMORY);
        return false;
    }
    liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 255});
    liq_result* raw = nullptr;
    liq_error code = liq_image_quantize(image.get(), attr.get(), &raw);
    std::unique_ptr<liq_result, LiqResult> result(raw);
    if (code != LIQ_OK) {
        *error = LiqReason(code);
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        picked->push_back(Colour{c.r, c.g, c.b});
    }
    return true;
}

// Error diffusion onto fixed colours, by libimagequant: a palette of exactly
// these colours, then its dithered remap.
bool DitherOnto(std::vector<uint8_t>& rgba, int width, int height,
                const std::vector<Colour>& colours, uint8_t* indices, std::string* error) {
    std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
    liq_set_max_colors(attr.get(), static_cast<int>(colours.size()));
    std::unique_ptr<liq_image, LiqImage> image(
        liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    if (!attr || !image) {
        *error = LiqReason(LIQ_OUT_OF_MEMORY);
        return false;
    }
    for (const Colour& c : colours) {
        liq_image_add_fixed_color(
            image.get(), liq_color{static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                   static_cast<unsigned char>(c.b), 255});
    }
    liq_result* raw = nullptr;
    liq_error code = liq_image_quantize(image.get(), attr.get(), &raw);
    std::unique_ptr<liq_result, LiqResult> result(raw);
    if (code == LIQ_OK) code = liq_set_dithering_level(result.get(), 1.0f);
    size_t pixels = static_cast<size_t>(width) * height;
    if (code == LIQ_OK) code = liq_write_remapped_image(result.get(), image.get(), indices, pixels);
    if (code != LIQ_OK) {
        *error = LiqReason(code);
        return false;
    }
    // Its palette holds the fixed colours in an order of its own.
    const liq_palette* palette = liq_get_palette(result.get());
    uint8_t ours[256] = {};
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        ours[i] = static_cast<uint8_t>(Nearest(colours, c.r, c.g, c.b));
    }
    for (size_t i = 0; i < pixels; ++i) indices[i] = ours[indices[i]];
    return true;
}

bool Remap(const uint8_t* rgb, int width, int height, const std::vector<Colour>& colours,
           DitherMode dither, uint8_t* indices, std::string* error) {
    int pixels = width * height;
    if (dither == DITHER_FS && colours.size() > 1) {
        std::vector<uint8_t> rgba = Rgba(rgb, pixels);
        return DitherOnto(rgba, width, height, colours, indices, error);
    }
    for (int i = 0; i < pixels; ++i) {
        indices[i] =
            static_cast<uint8_t>(Nearest(colours, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    }
    return true;
}

int Luma(const uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8; }

int GreyIndex(int luma) { return std::clamp((luma + kGreyStep / 2) / kGreyStep, 0, kMaxNibble); }

// Floyd-Steinberg on luma onto the grey ramp, the rows taken in alternate
// directions so that the error does not drift one way.
void DitherLuma(const uint8_t* rgb, int width, int height, uint8_t* indices) {
    // The error carried into this row and the next, one slot of margin each side.
    std::vector<int> here(static_cast<size_t>(width) + 2, 0);
    std::vector<int> below(static_cast<size_t>(width) + 2, 0);
    for (int y = 0; y < height; ++y) {
        bool forward = y % 2 == 0;
        int step = forward ? 1 : -1;
        for (int n = 0; n < width; ++n) {
            int x = forward ? n : width - 1 - n;
            size_t i = static_cast<size_t>(y) * width + x;
            // In sixteenths of a level, within the ramp: what lies beyond its
            // ends has no shade to make up for it.
            int wanted =
                std::clamp(Luma(rgb + 3 * i) * 16 + here[x + 1], 0, kMaxNibble * kGreyStep * 16);
            int index = GreyIndex((wanted + 8) >> 4);
            indices[i] = static_cast<uint8_t>(index);
            int e = wanted - index * kGreyStep * 16;
            here[x + 1 + step] += e * 7 / 16;
            below[x + 1 - step] += e * 3 / 16;
            below[x + 1] += e * 5 / 16;
            below[x + 1 + step] += e / 16;
        }
        std::swap(here, below);
        std::fill(below.begin(), below.end(), 0);
    }
}

}  // namespace

void WordColour(uint16_t word, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>((word & 0x0F) * kGridStep);
    rgb[1] = static_cast<uint8_t>((word >> 4 & 0x0F) * kGridStep);
    rgb[2] = static_cast<uint8_t>((word >> 8 & 0x0F) * kGridStep);
}

int GridNibble(int component) {
    return std::clamp((component + kGridStep / 2) / kGridStep, 0, kMaxNibble);
}

bool QuantizeFrame(RecordLayout layout, const uint8_t* rgb, DitherMode dither, uint16_t palette[16],
                   uint8_t* indices, std::string* error) {
    int width = LayoutWidth(layout);
    int height = LayoutHeight(layout);
    int pixels = width * height;
    std::fill(palette, palette + kColours, 0);

    if (layout == LAYOUT_BANDED) {
        if (dither == DITHER_FS) {
            DitherLuma(rgb, width, height, indices);
            return true;
        }
        for (int i = 0; i < pixels; ++i) {
            indices[i] = static_cast<uint8_t>(GreyIndex(Luma(rgb + 3 * i)));
        }
        return true;
    }

    std::vector<uint8_t> rgba = Rgba(rgb, pixels);
    std::vector<Colour> picked;
    if (!PickColours(rgba, width, height, &picked, error)) return false;

    // Entry 0 is black whatever word 0 says; the others on the grid, each once.
    std::vector<Colour> colours{{0, 0, 0}};
    for (const Colour& c : picked) {
        int r = GridNibble(c.r), g = GridNibble(c.g), b = GridNibble(c.b);
        Colour snapped{r * kGridStep, g * kGridStep, b * kGridStep};
        if (std::find(colours.begin(), colours.end(), snapped) != colours.end()) continue;
        if (colours.size() == kColours) break;
        palette[colours.size()] = static_cast<uint16_t>(b << 8 | g << 4 | r);
        colours.push_back(snapped);
    }
    return Remap(rgb, width, height, colours, dither, indices, error);
}
