// veldrin-tool thumbnail: a PNG of one frame that stands for the movie, for
// file managers (the freedesktop thumbnailer entry runs it), from the player
// itself on the capture backend.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <math.h>

#include <algorithm>
#include <vector>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "common/interrupt.h"
#include "export/movie_input.h"
#include "format/stream_walk.h"

namespace {

constexpr long kMinSize = 16;
constexpr long kMaxSize = 2048;
const char kSizeUsage[] = "--size needs a whole number of pixels from 16 to 2048";
// Candidates lie among the first frames only, so that a long movie costs no
// more than a few minutes of its pictures would (some thousands of frames a
// second on the capture backend).
constexpr int kConsideredFrames = 2400;
constexpr int kCandidates = 9;
// A candidate is compared with the frame this many later: a fade changes the
// brightness between the two, a picture that holds does not.
constexpr int kSteadyGap = 8;
// Mean luma below this is black, or nearly.
constexpr double kDarkMean = 24.0;

struct Picture {
    int index = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    double mean = 0, spread = 0;  // of the luma
};

void Measure(const capture::Frame& f, Picture* p, bool keepPixels) {
    p->index = f.index;
    p->width = f.width;
    p->height = f.height;
    size_t n = (size_t)f.width * f.height;
    if (keepPixels) p->rgb.resize(n * 3);
    double sum = 0, squares = 0;
    for (size_t i = 0; i < n; ++i) {
        COLORREF c = f.pixels[i];
        uint8_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        if (keepPixels) {
            p->rgb[i * 3] = r;
            p->rgb[i * 3 + 1] = g;
            p->rgb[i * 3 + 2] = b;
        }
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        sum += y;
        squares += y * y;
    }
    p->mean = n ? sum / (double)n : 0;
    p->spread = n ? sqrt(std::max(0.0, squares / (double)n - p->mean * p->mean)) : 0;
}

// The candidate that best stands for the movie: the most contrast among
// those that are neither dark nor changing brightness (in a fade); failing
// that the brightest.
const Picture* Choose(const std::vector<Picture>& candidates, const std::vector<Picture>& later) {
    const Picture* best = nullptr;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Picture& c = candidates[i];
        if (c.index < 0 || c.mean < kDarkMean) continue;
        const Picture& l = later[i];
        bool steady = l.index < 0 || fabs(l.mean - c.mean) <= 0.08 * c.mean + 2.0;
        if (steady && (!best || c.spread > best->spread)) best = &c;
    }
    if (best) return best;
    for (const Picture& c : candidates) {
        if (c.index >= 0 && (!best || c.mean > best->mean)) best = &c;
    }
    return best;
}

// The picture fitted into size x size, keeping its shape, as a PNG.
std::string Png(const Picture& p, int size) {
    int w, h;
    if (p.width >= p.height) {
        w = size;
        h = std::max(1, (int)lround((double)p.height * size / p.width));
    } else {
        h = size;
        w = std::max(1, (int)lround((double)p.width * size / p.height));
    }
    // Enlarged, the pixels stay sharp as the player draws them; made smaller,
    // each is the average of what it covers.
    int filter = w > p.width ? SWS_POINT : SWS_AREA;
    SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_RGB24,
                                     filter, nullptr, nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::string out, why;
    if (!sws || !ctx || !frame || !packet) {
        why = codec ? "out of memory" : "this libavcodec has no PNG encoder";
    } else {
        ctx->width = w;
        ctx->height = h;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = {1, 1};
        frame->width = w;
        frame->height = h;
        frame->format = AV_PIX_FMT_RGB24;
        const uint8_t* src[1] = {p.rgb.data()};
        int srcStride[1] = {p.width * 3};
        if (avcodec_open2(ctx, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0) {
            why = "the PNG encoder did not open";
        } else {
            sws_scale(sws, src, srcStride, 0, p.height, frame->data, frame->linesize);
            if (avcodec_send_frame(ctx, frame) < 0 || avcodec_send_frame(ctx, nullptr) < 0 ||
                avcodec_receive_packet(ctx, packet) < 0) {
                why = "the PNG encoder failed";
            } else {
                out.assign((const char*)packet->data, (size_t)packet->size);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    sws_freeContext(sws);
    if (!why.empty()) Fail(why);
    return out;
}

int RunThumbnail(const std::vector<std::string>& args) {
    std::string kindOverride;
    long size = 256;
    std::vector<std::string> words = ParseArgs(
        args, {{"--kind", "--kind needs a kind", [&](const std::string& v) { kindOverride = v; }},
               {"--size", kSizeUsage,
                [&](const std::string& v) {
                    if (!ParseNumber(v, kMinSize, kMaxSize, &size)) UsageError(kSizeUsage);
                }},
               {"-s", kSizeUsage,
                [&](const std::string& v) {
                    if (!ParseNumber(v, kMinSize, kMaxSize, &size)) UsageError(kSizeUsage);
                }},
               OverwriteYesOption(),
               OverwriteNoOption()});
    if (words.size() != 2) UsageError("thumbnail takes MOVIE and OUT.png");
    const std::string& file = words[0];
    const std::string& out = words[1];
    CatchInterrupts();
    MovieInput input;
    NameSubject(file, [&] { OpenMovieInput(file, kindOverride, &input); });
    NameSubject(out, [&] { ClaimOutput(out); });

    // Candidates spread over the frames considered, from a tenth of the way in.
    int total = LengthOfSize(input.kind, input.size).frames;
    int considered = std::min(total, kConsideredFrames);
    std::vector<int> wanted;
    for (int k = 1; k <= kCandidates; ++k) {
        int index = considered * k / (kCandidates + 1);
        if (considered > 0 && (wanted.empty() || index != wanted.back())) wanted.push_back(index);
    }
    if (wanted.empty()) wanted.push_back(0);
    std::vector<Picture> candidates(wanted.size()), later(wanted.size());
    int last = wanted.back() + kSteadyGap;

    struct Enough {};
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& f) {
        CloseMovieInput(&input);
        StopIfInterrupted();
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (f.index == wanted[i]) Measure(f, &candidates[i], true);
            if (f.index == wanted[i] + kSteadyGap) Measure(f, &later[i], false);
        }
        if (f.index >= last) throw Enough{};
    };
    handlers.sound = [](const capture::Submission&) {};
    PlayerRun run;
    bool enough = false;
    NameSubject(file, [&] {
        try {
            run = RunPlayer(input, handlers);
        } catch (const Enough&) {
            enough = true;
        }
    });
    CloseMovieInput(&input);
    if (!enough) CheckPlayerEnd(run, file);
    const Picture* chosen = Choose(candidates, later);
    if (!chosen) Fail(file, "the player shows no frame");
    std::string png;
    NameSubject(out, [&] { png = Png(*chosen, (int)size); });
    NameSubject(
        out, [&] { WriteFileWhole(out, [&](WholeFile& f) { f.Write(png.data(), png.size()); }); });
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(
    thumbnail, "thumbnail", "MOVIE OUT.png [--size N] [--kind KIND] [-y | -n]",
    "write a PNG of a frame that stands for a movie, for file managers",
    "The player itself plays MOVIE on a windowless clock, as export does, and\n"
    "OUT.png shows one of the frames it shows: among nine spread over its first\n"
    "2400 frames, the one with the most contrast that is neither dark nor in a\n"
    "fade (its brightness changing over the next 8 frames).\n"
    "\n"
    "--size N, -s N  the longer side in pixels (16-2048, default 256), the shape\n"
    "                kept: made smaller by averaging, larger by repeating pixels\n"
    "--kind KIND     opening, ending, lms or a movie's file name, for a file\n"
    "                whose name the player would not know\n"
    "\n"
    "An existing OUT is replaced with -y, kept with -n, and otherwise asked about\n"
    "on a terminal. The freedesktop thumbnailer entry veldrin.thumbnailer runs\n"
    "this command.\n",
    RunThumbnail);
