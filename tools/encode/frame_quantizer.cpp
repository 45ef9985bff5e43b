#include "encode/frame_quantizer.h"

#include <libimagequant.h>
#include <math.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

// The nearest-colour search, also built for wider vector units where the
// processor has them (chosen when the program loads).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define VELDRIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELDRIN_VECTOR_CLONES
#endif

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

// A palette laid out for the nearest-colour search: always 16 entries, the
// missing ones copies of entry 0. Each squared distance is packed with its
// entry's index below it, d * 16 + j, so that the smallest packed value is the
// nearest entry and, of equally near ones, the first, as Nearest picks. In
// floats, which hold these whole numbers exactly (all below 2^24) and which
// every vector unit multiplies and compares.
struct Entries {
    static constexpr int kLanes = 8;  // pixels searched side by side
    float r[kColours], g[kColours], b[kColours];

    explicit Entries(const std::vector<Colour>& colours) {
        for (int j = 0; j < kColours; ++j) {
            const Colour& c = colours[static_cast<size_t>(j) < colours.size() ? j : 0];
            r[j] = static_cast<float>(c.r);
            g[j] = static_cast<float>(c.g);
            b[j] = static_cast<float>(c.b);
        }
    }

    // The nearest entries of kLanes pixels. Components may lie a little
    // outside 0-255 (the ordered dither's offsets).
    __attribute__((always_inline)) void Nearest(const float* pr, const float* pg, const float* pb,
                                                uint8_t* out) const {
        float best[kLanes];
        for (int k = 0; k < kLanes; ++k) best[k] = INFINITY;
        for (int j = 0; j < kColours; ++j) {
            for (int k = 0; k < kLanes; ++k) {
                float dr = r[j] - pr[k], dg = g[j] - pg[k], db = b[j] - pb[k];
                best[k] = std::min(best[k], (dr * dr + dg * dg + db * db) * 16 + j);
            }
        }
        for (int k = 0; k < kLanes; ++k)
            out[k] = static_cast<uint8_t>(static_cast<int>(best[k]) & 15);
    }

    // The nearest entries of `count` pixels of `rgb`, each component moved by
    // offsets[x & 7] at its place x (null: not moved).
    VELDRIN_VECTOR_CLONES
    void Map(const uint8_t* rgb, int count, const int* offsets, uint8_t* out) const {
        float pr[kLanes], pg[kLanes], pb[kLanes];
        uint8_t found[kLanes];
        for (int at = 0; at < count; at += kLanes) {
            int n = std::min(kLanes, count - at);
            // A run like the one before (black bars, flat artwork) maps as it
            // did: the offsets repeat every eight places as well.
            if (at > 0 && n == kLanes &&
                std::equal(rgb + 3 * at, rgb + 3 * (at + kLanes), rgb + 3 * (at - kLanes))) {
                std::copy_n(found, n, out + at);
                continue;
            }
            for (int k = 0; k < kLanes; ++k) {
                const uint8_t* p = rgb + 3 * (at + std::min(k, n - 1));
                int offset = offsets ? offsets[(at + k) & 7] : 0;
                pr[k] = static_cast<float>(p[0] + offset);
                pg[k] = static_cast<float>(p[1] + offset);
                pb[k] = static_cast<float>(p[2] + offset);
            }
            Nearest(pr, pg, pb, found);
            std::copy_n(found, n, out + at);
        }
    }
};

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

struct LiqHistogram {
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};

// The palette libimagequant picks for a picture's colours counted by grid
// colour (each bin's mean, weighted by its pixels), black one of them. The
// palette ends on the grid, so the bins hold all that matters of the picture
// for it, and its search runs over a few hundred colours instead of every
// pixel's.
bool PickColours(const std::vector<PictureColours::Bin>& bins, std::vector<Colour>* picked,
                 std::string* error) {
    std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
    if (!attr) {
        *error = LiqReason(LIQ_OUT_OF_MEMORY);
        return false;
    }
    liq_set_max_colors(attr.get(), kColours);
    // Its quickest search, a median cut without its refining rounds: Refine
    // does those on the bins, in the distance the palette is judged by.
    liq_set_speed(attr.get(), 10);
    std::unique_ptr<liq_histogram, LiqHistogram> histogram(liq_histogram_create(attr.get()));
    if (!histogram) {
        *error = LiqReason(LIQ_OUT_OF_MEMORY);
        return false;
    }
    std::vector<liq_histogram_entry> entries;
    entries.reserve(bins.size());
    auto component = [](float mean) { return static_cast<unsigned char>(lroundf(mean)); };
    for (const PictureColours::Bin& bin : bins) {
        entries.push_back({liq_color{component(bin.r), component(bin.g), component(bin.b), 255},
                           static_cast<unsigned>(bin.count)});
    }
    liq_error code = liq_histogram_add_colors(histogram.get(), attr.get(), entries.data(),
                                              static_cast<int>(entries.size()), 0);
    if (code == LIQ_OK) {
        code = liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 255}, 0);
    }
    liq_result* raw = nullptr;
    if (code == LIQ_OK) code = liq_histogram_quantize(histogram.get(), attr.get(), &raw);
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

// Rounds of Refine at most; it stops sooner once no bin changes colour.
constexpr int kRefineRounds = 10;

// Moves each colour but black to the weighted mean of the bins nearest to it
// (Lloyd's rounds), until no bin changes its nearest colour: each round only
// lowers the squared error over the bins.
void Refine(const std::vector<PictureColours::Bin>& bins, std::vector<Colour>* picked) {
    const int n = static_cast<int>(picked->size());
    if (n < 2 || n > kColours) return;
    // Sixteen places, the missing ones far away, so that the search is the
    // same loop for any number of colours.
    float r[kColours], g[kColours], b[kColours];
    bool fixed[kColours];
    for (int j = 0; j < kColours; ++j) {
        const Colour c = j < n ? (*picked)[j] : Colour{1 << 20, 1 << 20, 1 << 20};
        r[j] = static_cast<float>(c.r);
        g[j] = static_cast<float>(c.g);
        b[j] = static_cast<float>(c.b);
        fixed[j] = j >= n || (c.r == 0 && c.g == 0 && c.b == 0);
    }
    std::vector<uint8_t> nearest(bins.size(), kColours);
    for (int round = 0; round < kRefineRounds; ++round) {
        double sr[kColours] = {}, sg[kColours] = {}, sb[kColours] = {}, weight[kColours] = {};
        bool changed = false;
        for (size_t i = 0; i < bins.size(); ++i) {
            const PictureColours::Bin& bin = bins[i];
            float d[kColours];
            for (int j = 0; j < kColours; ++j) {
                float dr = r[j] - bin.r, dg = g[j] - bin.g, db = b[j] - bin.b;
                d[j] = dr * dr + dg * dg + db * db;
            }
            // The first of the nearest, without a branch a colour.
            int best = 0;
            float bestD = d[0];
            for (int j = 1; j < kColours; ++j) {
                const bool nearer = d[j] < bestD;
                bestD = nearer ? d[j] : bestD;
                best = nearer ? j : best;
            }
            changed |= nearest[i] != best;
            nearest[i] = static_cast<uint8_t>(best);
            sr[best] += static_cast<double>(bin.r) * bin.count;
            sg[best] += static_cast<double>(bin.g) * bin.count;
            sb[best] += static_cast<double>(bin.b) * bin.count;
            weight[best] += bin.count;
        }
        if (!changed) break;
        for (int j = 0; j < n; ++j) {
            if (fixed[j] || weight[j] == 0) continue;
            r[j] = static_cast<float>(sr[j] / weight[j]);
            g[j] = static_cast<float>(sg[j] / weight[j]);
            b[j] = static_cast<float>(sb[j] / weight[j]);
        }
    }
    for (int j = 0; j < n; ++j) {
        (*picked)[j] = Colour{static_cast<int>(lroundf(r[j])), static_cast<int>(lroundf(g[j])),
                              static_cast<int>(lroundf(b[j]))};
    }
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

// Bayer's 8 x 8 threshold pattern, 0-63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The pattern's offset at a pixel, in [-0.5, 0.5) of a step.
float BayerOffset(int x, int y) { return (kBayer[y & 7][x & 7] + 0.5f) / 64.0f - 0.5f; }

// The ordered dither onto the grey ramp: one step of the ramp per period.
void OrderedLuma(const uint8_t* rgb, int width, int height, uint8_t* indices) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t i = static_cast<size_t>(y) * width + x;
            float luma = Luma(rgb + 3 * i) + BayerOffset(x, y) * kGreyStep;
            indices[i] = static_cast<uint8_t>(GreyIndex(static_cast<int>(lroundf(luma))));
        }
    }
}

float Squared(float r, float g, float b, const GridColour& c) {
    float dr = r - c.r, dg = g - c.g, db = b - c.b;
    return dr * dr + dg * dg + db * db;
}

// How far apart a palette's colours lie: the median of each entry's distance
// to its nearest other, which sets the ordered dither's reach.
float Spread(const std::vector<Colour>& colours) {
    std::vector<float> nearest;
    for (size_t i = 0; i < colours.size(); ++i) {
        int best = INT32_MAX;
        for (size_t j = 0; j < colours.size(); ++j) {
            if (i != j)
                best =
                    std::min(best, Distance(colours[j], colours[i].r, colours[i].g, colours[i].b));
        }
        if (best != INT32_MAX) nearest.push_back(sqrtf(static_cast<float>(best)));
    }
    if (nearest.empty()) return kGridStep;
    std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
    return std::clamp(nearest[nearest.size() / 2], static_cast<float>(kGridStep), 64.0f);
}

// Error of a palette over a picture's bins, and each bin's nearest and second
// nearest entry.
struct Fit {
    double error = 0;
    std::vector<int> first;
    std::vector<float> firstDistance, secondDistance;
};

Fit Measure(const PictureColours& picture, const std::vector<GridColour>& palette) {
    Fit fit;
    size_t n = picture.bins.size();
    fit.first.resize(n);
    fit.firstDistance.resize(n);
    fit.secondDistance.resize(n);
    // The palette in floats, sixteen places whatever its size, so that the
    // distances of a bin to all of them are one loop the compiler vectorises.
    const int size = std::min(static_cast<int>(palette.size()), kColours);
    float pr[kColours] = {}, pg[kColours] = {}, pb[kColours] = {};
    for (int j = 0; j < size; ++j) {
        pr[j] = static_cast<float>(palette[static_cast<size_t>(j)].r);
        pg[j] = static_cast<float>(palette[static_cast<size_t>(j)].g);
        pb[j] = static_cast<float>(palette[static_cast<size_t>(j)].b);
    }
    for (size_t b = 0; b < n; ++b) {
        const PictureColours::Bin& bin = picture.bins[b];
        float distance[kColours];
        for (int j = 0; j < kColours; ++j) {
            float dr = bin.r - pr[j], dg = bin.g - pg[j], db = bin.b - pb[j];
            distance[j] = dr * dr + dg * dg + db * db;
        }
        float d1 = INFINITY, d2 = INFINITY;
        int j1 = 0;
        for (int j = 0; j < size; ++j) {
            const float d = distance[j];
            if (d < d1) {
                d2 = d1;
                d1 = d;
                j1 = static_cast<int>(j);
            } else if (d < d2) {
                d2 = d;
            }
        }
        fit.first[b] = j1;
        fit.firstDistance[b] = d1;
        fit.secondDistance[b] = d2;
        fit.error += static_cast<double>(bin.count) * d1;
    }
    return fit;
}

bool Holds(const std::vector<GridColour>& palette, const GridColour& c) {
    return std::find(palette.begin(), palette.end(), c) != palette.end();
}

// Fills a palette's free entries, each with the grid colour of the bin that
// its nearest entry serves worst (its pixels times their distance), while any
// bin is not on the palette.
void FillFree(const PictureColours& picture, std::vector<GridColour>* palette) {
    if (palette->size() >= static_cast<size_t>(kColours)) return;
    // Each bin's distance to its nearest entry, and whether its grid colour is
    // on the palette, kept up as entries are added.
    std::vector<float> nearest = Measure(picture, *palette).firstDistance;
    std::vector<bool> held(picture.bins.size());
    for (size_t b = 0; b < picture.bins.size(); ++b)
        held[b] = Holds(*palette, picture.bins[b].grid);
    while (palette->size() < static_cast<size_t>(kColours)) {
        double worst = 0;
        int pick = -1;
        for (size_t b = 0; b < picture.bins.size(); ++b) {
            double error = picture.bins[b].count * static_cast<double>(nearest[b]);
            if (held[b]) continue;
            if (pick < 0 || error > worst) {
                worst = error;
                pick = static_cast<int>(b);
            }
        }
        if (pick < 0) return;
        const GridColour added = picture.bins[pick].grid;
        palette->push_back(added);
        held[pick] = true;
        for (size_t b = 0; b < picture.bins.size(); ++b) {
            const PictureColours::Bin& bin = picture.bins[b];
            nearest[b] = std::min(nearest[b], Squared(bin.r, bin.g, bin.b, added));
        }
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

void FramePalette::Words(uint16_t words[16]) const {
    std::fill(words, words + kColours, 0);
    // Entry 0 is black whatever word 0 says.
    for (size_t i = 1; i < colours.size(); ++i) {
        const GridColour& c = colours[i];
        words[i] = static_cast<uint16_t>((c.b / kGridStep) << 8 | (c.g / kGridStep) << 4 |
                                         (c.r / kGridStep));
    }
}

bool AnalyseColours(RecordLayout layout, const uint8_t* rgb, PictureColours* colours,
                    std::string* error) {
    int width = LayoutWidth(layout);
    int height = LayoutHeight(layout);
    int pixels = width * height;
    colours->bins.clear();
    colours->own.assign(1, GridColour{0, 0, 0});

    // Sums by grid colour, kept per thread and left zero between pictures.
    struct Sum {
        uint32_t count, r, g, b;
    };
    thread_local std::vector<Sum> sums(4096, Sum{0, 0, 0, 0});
    static const std::array<uint8_t, 256> nibble = [] {
        std::array<uint8_t, 256> table;
        for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(GridNibble(v));
        return table;
    }();
    // Pixels the same as the one before (black bars, flat artwork) are
    // counted as a run and added once: adding each to the same sum waits on
    // the addition before it.
    for (int i = 0; i < pixels;) {
        const uint8_t* p = rgb + 3 * i;
        int run = 1;
        while (i + run < pixels && p[3 * run] == p[0] && p[3 * run + 1] == p[1] &&
               p[3 * run + 2] == p[2]) {
            ++run;
        }
        Sum& sum = sums[nibble[p[2]] << 8 | nibble[p[1]] << 4 | nibble[p[0]]];
        const uint32_t n = static_cast<uint32_t>(run);
        sum.count += n;
        sum.r += n * p[0];
        sum.g += n * p[1];
        sum.b += n * p[2];
        i += run;
    }
    for (int key = 0; key < 4096; ++key) {
        Sum& sum = sums[key];
        if (sum.count == 0) continue;
        GridColour grid{(key & 15) * kGridStep, (key >> 4 & 15) * kGridStep,
                        (key >> 8 & 15) * kGridStep};
        const int count = static_cast<int>(sum.count);
        colours->bins.push_back({grid, count, static_cast<float>(sum.r) / count,
                                 static_cast<float>(sum.g) / count,
                                 static_cast<float>(sum.b) / count});
        sum = Sum{0, 0, 0, 0};
    }

    std::vector<Colour> picked;
    if (!PickColours(colours->bins, &picked, error)) return false;
    Refine(colours->bins, &picked);
    for (const Colour& c : picked) {
        GridColour snapped{GridNibble(c.r) * kGridStep, GridNibble(c.g) * kGridStep,
                           GridNibble(c.b) * kGridStep};
        if (!Holds(colours->own, snapped) && colours->own.size() < kColours) {
            colours->own.push_back(snapped);
        }
    }
    // The picture's own palette: what collisions on the grid freed filled again.
    FillFree(*colours, &colours->own);
    return true;
}

FramePalette ChoosePalette(const PictureColours& picture, const FramePalette* previous) {
    // The picture's own: libimagequant's colours, what collisions on the grid
    // freed filled again.
    const std::vector<GridColour>& own = picture.own;
    if (!previous) return FramePalette{own};

    // The previous palette, its free entries filled, then its entries given
    // one by one to the picture's own colours while that gains more than a
    // little: what stands still keeps its colours.
    std::vector<GridColour> kept = previous->colours;
    FillFree(picture, &kept);
    Fit fit = Measure(picture, kept);
    const double ownError = Measure(picture, own).error;
    for (int round = 1; round < kColours; ++round) {
        // What each entry's loss would cost: its bins go to their second nearest.
        std::vector<double> cost(kept.size(), 0.0);
        for (size_t b = 0; b < picture.bins.size(); ++b) {
            cost[fit.first[b]] += picture.bins[b].count *
                                  static_cast<double>(fit.secondDistance[b] - fit.firstDistance[b]);
        }
        size_t cheapest = 1;
        for (size_t j = 2; j < kept.size(); ++j) {
            if (cost[j] < cost[cheapest]) cheapest = j;
        }
        double bestGain = 0;
        const GridColour* best = nullptr;
        for (const GridColour& c : own) {
            if (Holds(kept, c)) continue;
            double gain = 0;
            for (size_t b = 0; b < picture.bins.size(); ++b) {
                const PictureColours::Bin& bin = picture.bins[b];
                float d = Squared(bin.r, bin.g, bin.b, c);
                if (d < fit.firstDistance[b]) gain += bin.count * (fit.firstDistance[b] - d);
            }
            if (gain > bestGain) {
                bestGain = gain;
                best = &c;
            }
        }
        if (!best || kept.size() < 2) break;
        std::vector<GridColour> trial = kept;
        trial[cheapest] = *best;
        Fit trialFit = Measure(picture, trial);
        // A swap must pay for the change it makes: a hundredth of the error.
        if (fit.error - trialFit.error <= 0.01 * fit.error) break;
        kept = std::move(trial);
        fit = std::move(trialFit);
    }
    // Past what the picture's own palette does by a tenth (0.4 dB), the old
    // palette no longer fits: a new scene. Its entries take the places of the
    // old ones they match.
    if (fit.error > 1.1 * ownError) {
        std::vector<GridColour> placed(previous->colours.size(), GridColour{-1, -1, -1});
        std::vector<GridColour> rest;
        for (const GridColour& c : own) {
            auto at = std::find(previous->colours.begin(), previous->colours.end(), c);
            if (at != previous->colours.end()) {
                placed[at - previous->colours.begin()] = c;
            } else {
                rest.push_back(c);
            }
        }
        std::vector<GridColour> result;
        size_t next = 0;
        for (const GridColour& c : placed) {
            if (c.r >= 0) {
                result.push_back(c);
            } else if (next < rest.size()) {
                result.push_back(rest[next++]);
            }
        }
        while (next < rest.size()) result.push_back(rest[next++]);
        return FramePalette{result};
    }
    return FramePalette{kept};
}

bool MapPixels(RecordLayout layout, const uint8_t* rgb, const FramePalette* palette,
               DitherMode dither, uint8_t* indices, std::string* error) {
    int width = LayoutWidth(layout);
    int height = LayoutHeight(layout);
    int pixels = width * height;
    if (layout == LAYOUT_BANDED) {
        if (dither == DITHER_FS) {
            DitherLuma(rgb, width, height, indices);
        } else if (dither == DITHER_ORDERED) {
            OrderedLuma(rgb, width, height, indices);
        } else {
            for (int i = 0; i < pixels; ++i) {
                indices[i] = static_cast<uint8_t>(GreyIndex(Luma(rgb + 3 * i)));
            }
        }
        return true;
    }
    std::vector<Colour> colours;
    for (const GridColour& c : palette->colours) colours.push_back({c.r, c.g, c.b});
    if (dither == DITHER_FS && colours.size() > 1) {
        std::vector<uint8_t> rgba = Rgba(rgb, pixels);
        return DitherOnto(rgba, width, height, colours, indices, error);
    }
    const Entries entries(colours);
    if (dither != DITHER_ORDERED) {
        entries.Map(rgb, pixels, nullptr, indices);
        return true;
    }
    const float reach = Spread(colours);
    for (int y = 0; y < height; ++y) {
        // The pattern's offsets along this row, one period.
        int offsets[8];
        for (int x = 0; x < 8; ++x)
            offsets[x] = static_cast<int>(lroundf(BayerOffset(x, y) * reach));
        size_t row = static_cast<size_t>(y) * width;
        entries.Map(rgb + 3 * row, width, offsets, indices + row);
    }
    return true;
}
