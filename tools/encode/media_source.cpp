#include "encode/media_source.h"

#include <glob.h>
#include <math.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens a file, or the PNGs of a folder as one image sequence.
bool OpenFormat(const std::string& path, AVFormatContext** format, std::string* error) {
    const AVInputFormat* forced = nullptr;
    AVDictionary* options = nullptr;
    std::string url = path;
    if (IsFolder(path)) {
        forced = av_find_input_format("image2");
        av_dict_set(&options, "pattern_type", "glob", 0);
        url = path + (path.back() == '/' ? "" : "/") + "*.png";
        glob_t found{};
        bool any = glob(url.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        globfree(&found);
        if (!any) {
            *error = "a folder with no PNG files";
            av_dict_free(&options);
            return false;
        }
    }
    int code = avformat_open_input(format, url.c_str(), forced, &options);
    av_dict_free(&options);
    if (code < 0) {
        *error = AvError(code);
        return false;
    }
    code = avformat_find_stream_info(*format, nullptr);
    if (code < 0) {
        *error = AvError(code);
        avformat_close_input(format);
        return false;
    }
    return true;
}

// What the decoder's threads may hold of decoded pictures, about.
constexpr int64_t kDecoderBytes = 96 << 20;
// Pixels of picture that keep one of the decoder's threads busy, and the
// size from which the decoder may have every core (320 x 240 is encoded
// soonest with four threads on fifteen cores and with one on four or eight;
// 640 x 480 with four on four).
constexpr int64_t kThreadPixels = 16384;
constexpr int64_t kLargePixels = 640 * 480;

bool OpenDecoder(AVStream* stream, AVCodecContext** context, std::string* error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return false;
    }
    *context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(*context, stream->codecpar);
    (*context)->thread_count = 0;
    // Each of a frame-threaded decoder's threads holds pictures of its own:
    // for large pictures, as many threads as a fixed budget holds. Small
    // pictures decode in less time than threads take to hand frames on to
    // each other: one thread per kThreadPixels of picture (two at least),
    // and below kLargePixels only where three cores are there for each, the
    // workers taking the larger share of the work; else one thread.
    const AVCodecParameters* in = stream->codecpar;
    if (in->codec_type == AVMEDIA_TYPE_VIDEO && in->width > 0 && in->height > 0) {
        const int64_t pixels = static_cast<int64_t>(in->width) * in->height;
        const int64_t cores = CoresToUse();
        const int64_t wanted = std::max<int64_t>(2, pixels / kThreadPixels);
        int64_t threads = pixels >= kLargePixels ? cores : wanted * 3 <= cores ? wanted : 1;
        threads = std::min({threads, wanted, kDecoderBytes / (pixels * 3 / 2 + 1)});
        (*context)->thread_count = static_cast<int>(std::max<int64_t>(1, threads));
    }
    (*context)->pkt_timebase = stream->time_base;
    int code = avcodec_open2(*context, codec, nullptr);
    if (code < 0) {
        *error = AvError(code);
        return false;
    }
    return true;
}

double StreamStart(const AVStream* stream) {
    return stream->start_time == AV_NOPTS_VALUE ? 0.0
                                                : stream->start_time * av_q2d(stream->time_base);
}

// Decoding errors in a row after which a stream counts as undecodable.
constexpr int kMostErrorsInARow = 1000;

// Decodes the next frame of one stream; false at its end (or on a failure,
// with *error set). A frame that fails to decode is passed over, as ffmpeg
// passes it over: with threaded decoding a damaged packet's error comes out
// here, some frames later, and on one core it does not come at all.
// `read`, when given, takes the stream's next packet in place of the
// demuxer (false at its end).
bool NextFrame(AVFormatContext* format, AVCodecContext* codec, int streamIndex, AVFrame* frame,
               bool* draining, std::string* error,
               const std::function<bool(AVPacket*)>& read = nullptr) {
    AVPacket* packet = av_packet_alloc();
    bool got = false;
    int errors = 0;
    while (true) {
        int code = avcodec_receive_frame(codec, frame);
        if (code == 0) {
            got = true;
            break;
        }
        if (code == AVERROR_EOF) break;
        if (code != AVERROR(EAGAIN)) {
            if (code == AVERROR(ENOMEM) || ++errors > kMostErrorsInARow) {
                *error = AvError(code);
                break;
            }
            // A decoder that is draining has more to give until its end.
            continue;
        }
        if (*draining) break;
        if (read) {
            code = read(packet) ? 0 : AVERROR_EOF;
        } else {
            code = av_read_frame(format, packet);
        }
        if (code < 0) {
            *draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex) {
            code = avcodec_send_packet(codec, packet);
            // A damaged packet is passed over, as players do.
            (void)code;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return got;
}

}  // namespace

struct VideoSource::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    double origin = 0;  // file time of the pictures' time 0, seconds
    int64_t originUs = 0;
    int64_t firstPts = 0;       // stream time of the start, in its time base
    int64_t frameLengthUs = 0;  // when a frame does not say
    AVFrame* current = nullptr;
    AVFrame* next = nullptr;  // decoded ahead; null at the end
    int64_t currentUs = 0;    // times after the pictures' time 0
    int64_t nextUs = 0;
    int64_t currentIndex = -1;  // of the frames decoded, counted from 0
    // Skipping frames no one will see: the times that will be asked for,
    // the stream's packets read ahead, and the times of those sent lately.
    std::function<bool(int64_t, int64_t)> asked;
    std::deque<AVPacket*> ahead;
    std::set<int64_t> sentPts;
    bool readEnded = false;
    bool timesTrusted = true;  // every frame so far came out at its packet's time
    bool draining = false;
    bool started = false;

    ~State() {
        for (AVPacket*& packet : ahead) av_packet_free(&packet);
        av_frame_free(&current);
        av_frame_free(&next);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Exact in the stream's time base, then rounded once to the microsecond.
    int64_t TimeOf(const AVFrame* frame) const {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        if (pts == AV_NOPTS_VALUE) return currentUs + frameLengthUs;
        return TimeOfPts(pts);
    }

    int64_t TimeOfPts(int64_t pts) const {
        AVRational base = format->streams[stream]->time_base;
        return av_rescale_q_rnd(pts - firstPts, base, AVRational{1, 1000000},
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)) -
               originUs;
    }

    // Packets read ahead: enough to hold every frame that a frame's
    // successor in time can come after.
    static constexpr size_t kAhead = 16;

    // The stream's next packet, its decoder told to pass it over when it is
    // a frame no other frame refers to and no time asked for falls between
    // its start and the next start known: the start of the earliest later
    // frame among those read ahead and sent lately, which is the true next
    // one or lies after it.
    bool ReadPacket(AVPacket* packet) {
        while (!readEnded && ahead.size() < kAhead) {
            AVPacket* read = av_packet_alloc();
            int code = av_read_frame(format, read);
            if (code < 0) {
                av_packet_free(&read);
                readEnded = true;
            } else if (read->stream_index != stream) {
                av_packet_free(&read);
            } else {
                ahead.push_back(read);
            }
        }
        if (ahead.empty()) return false;
        AVPacket* front = ahead.front();
        ahead.pop_front();
        av_packet_move_ref(packet, front);
        av_packet_free(&front);

        bool skip = false;
        const int64_t pts = packet->pts;
        if (asked && timesTrusted && pts != AV_NOPTS_VALUE) {
            int64_t following = INT64_MAX;
            auto later = sentPts.upper_bound(pts);
            if (later != sentPts.end()) following = *later;
            for (const AVPacket* p : ahead) {
                if (p->pts != AV_NOPTS_VALUE && p->pts > pts)
                    following = std::min(following, p->pts);
            }
            skip = following != INT64_MAX && !asked(TimeOfPts(pts), TimeOfPts(following));
        }
        if (pts != AV_NOPTS_VALUE) {
            sentPts.insert(pts);
            if (sentPts.size() > kAhead) sentPts.erase(sentPts.begin());
        }
        codec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        return true;
    }

    int64_t LengthOf(const AVFrame* frame) const {
        if (frame->pkt_duration > 0) {
            return av_rescale_q(frame->pkt_duration, format->streams[stream]->time_base,
                                AVRational{1, 1000000});
        }
        return frameLengthUs;
    }

    // Decodes into `next`; false at the end.
    bool Advance(std::string* error) {
        if (!next) next = av_frame_alloc();
        auto read = [this](AVPacket* packet) { return ReadPacket(packet); };
        if (!NextFrame(format, codec, stream, next, &draining, error, read)) {
            av_frame_free(&next);
            return false;
        }
        // Frames that come out at a time of the decoder's own guessing may not
        // be where their packets said: then nothing is passed over any more.
        if (next->pts == AV_NOPTS_VALUE || next->best_effort_timestamp != next->pts) {
            timesTrusted = false;
        }
        nextUs = TimeOf(next);
        return true;
    }
};

VideoSource::VideoSource() : state_(std::make_unique<State>()) {}
VideoSource::~VideoSource() = default;

bool VideoSource::Open(const std::string& path, double start, std::string* error) {
    State& s = *state_;
    if (!OpenFormat(path, &s.format, error)) return false;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        *error = "no video stream";
        return false;
    }
    AVStream* stream = s.format->streams[s.stream];
    if (!OpenDecoder(stream, &s.codec, error)) return false;
    AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    s.frameLengthUs = rate.num > 0 ? av_rescale(1000000, rate.den, rate.num) : 40000;
    s.firstPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    s.originUs = llround(start * 1e6);
    s.origin = StreamStart(stream) + start;
    if (start > 0) {
        int64_t target = static_cast<int64_t>(s.origin / av_q2d(stream->time_base));
        if (av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(s.codec);
        }
    }
    error->clear();
    if (!s.Advance(error)) {
        if (error->empty()) *error = "no pictures in the video stream";
        return false;
    }
    return true;
}

AVFrame* VideoSource::FrameAt(uint32_t ms, std::string* error, int64_t* index) {
    State& s = *state_;
    error->clear();
    // The first frame stands for any time before it.
    if (!s.started) {
        s.started = true;
        std::swap(s.current, s.next);
        s.currentUs = s.nextUs;
        ++s.currentIndex;
        s.Advance(error);
    }
    const int64_t us = static_cast<int64_t>(ms) * 1000;
    while (s.next && s.nextUs <= us) {
        std::swap(s.current, s.next);
        s.currentUs = s.nextUs;
        ++s.currentIndex;
        s.Advance(error);
    }
    if (!error->empty()) return nullptr;
    if (!s.next && us >= s.currentUs + s.LengthOf(s.current)) return nullptr;
    if (index) *index = s.currentIndex;
    return av_frame_clone(s.current);
}

double VideoSource::Origin() const { return state_->origin; }

void VideoSource::SkipUnasked(std::function<bool(int64_t fromUs, int64_t toUs)> asked) {
    state_->asked = std::move(asked);
}

void FreeFrame(AVFrame* frame) { av_frame_free(&frame); }

bool ScalePicture(const AVFrame* frame, FitMode fit, int width, int height, uint8_t* rgb,
                  std::string* error) {
    // One scaler per thread, kept while the source stays the same shape.
    struct Scaler {
        SwsContext* context = nullptr;
        ~Scaler() { sws_freeContext(context); }
    };
    thread_local Scaler held;
    SwsContext*& scaler = held.context;
    double aspect = static_cast<double>(frame->width) / frame->height;
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
        aspect *= av_q2d(frame->sample_aspect_ratio);
    }
    int scaledWidth = width;
    int scaledHeight = height;
    if (fit != FIT_STRETCH) {
        int byWidth = std::max(1, static_cast<int>(lround(width / aspect)));
        int byHeight = std::max(1, static_cast<int>(lround(height * aspect)));
        bool widthRules = fit == FIT_LETTERBOX ? byWidth <= height : byWidth >= height;
        if (widthRules) {
            scaledHeight = byWidth;
        } else {
            scaledWidth = byHeight;
        }
    }
    // Into planes where they hold the same picture as packed RGB, made in
    // half the time. swscale interpolates the chroma of packed RGB fully only
    // for an odd width or a source whose chroma is not subsampled; elsewhere
    // it takes it at half width, which planes never do.
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    const bool planar =
        described &&
        (scaledWidth % 2 == 1 || (described->log2_chroma_w == 0 && described->log2_chroma_h == 0));
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, format, scaledWidth,
                                  scaledHeight, planar ? AV_PIX_FMT_GBRP : AV_PIX_FMT_RGB24,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) {
        *error = "cannot scale pictures of this format";
        return false;
    }
    const size_t area = static_cast<size_t>(scaledWidth) * scaledHeight;
    thread_local std::vector<uint8_t> scaled;
    scaled.resize(area * 3);
    uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int strides[4] = {scaledWidth * 3, 0, 0, 0};
    if (planar) {
        planes[1] = scaled.data() + area;
        planes[2] = scaled.data() + 2 * area;
        strides[0] = strides[1] = strides[2] = scaledWidth;
    }
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);

    // Place the scaled picture's middle on the area's middle; black elsewhere.
    std::fill(rgb, rgb + static_cast<size_t>(width) * height * 3, 0);
    int dx = (width - scaledWidth) / 2;
    int dy = (height - scaledHeight) / 2;
    int x0 = std::max(0, dx);
    int x1 = std::min(width, dx + scaledWidth);
    for (int y = 0; y < height; ++y) {
        int sy = y - dy;
        if (sy < 0 || sy >= scaledHeight) continue;
        size_t from = static_cast<size_t>(sy) * scaledWidth + (x0 - dx);
        uint8_t* out = rgb + (static_cast<size_t>(y) * width + x0) * 3;
        if (!planar) {
            std::copy_n(planes[0] + from * 3, (x1 - x0) * 3, out);
            continue;
        }
        const uint8_t* g = planes[0] + from;
        const uint8_t* b = planes[1] + from;
        const uint8_t* r = planes[2] + from;
        for (int x = 0; x < x1 - x0; ++x) {
            out[3 * x] = r[x];
            out[3 * x + 1] = g[x];
            out[3 * x + 2] = b[x];
        }
    }
    return true;
}

struct SoundSource::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    int index = -1;
    double origin = 0;
    uint32_t rate = 0;
    float gain = 1;
    SoundLevel level;
    // Output sample index of the next resampled sample; fixed by the first
    // frame's time, then counted on.
    int64_t at = 0;
    bool placed = false;
    bool draining = false;
    bool ended = true;
    // Samples [base, base + held.size()).
    int64_t base = 0;
    std::vector<int8_t> held;
    std::vector<float> piece;
    std::vector<int8_t> quantized;

    ~State() {
        av_frame_free(&frame);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Appends what the resampler makes of `count` input samples (null: what it holds).
    int Take(const uint8_t** input, int count) {
        int room = swr_get_out_samples(swr, count);
        if (room <= 0) return 0;
        piece.resize(static_cast<size_t>(room));
        uint8_t* dst = reinterpret_cast<uint8_t*>(piece.data());
        int made = swr_convert(swr, &dst, room, input, count);
        if (made <= 0) return 0;
        // Before the range taken: dropped; a gap before the first: silence.
        int skip = at < 0 ? static_cast<int>(std::min<int64_t>(-at, made)) : 0;
        int64_t end = base + static_cast<int64_t>(held.size());
        if (at + skip > end) held.resize(held.size() + static_cast<size_t>(at + skip - end), 0);
        quantized.resize(static_cast<size_t>(made - skip));
        QuantizeSound(piece.data() + skip, quantized.size(), gain, quantized.data(), &level);
        held.insert(held.end(), quantized.begin(), quantized.end());
        at += made;
        return made;
    }

    // Decodes until samples up to `until` are held or the sound ends.
    bool Extend(int64_t until, std::string* error) {
        while (!ended && base + static_cast<int64_t>(held.size()) < until) {
            std::string decodeError;
            if (!NextFrame(format, codec, index, frame, &draining, &decodeError)) {
                if (!decodeError.empty()) {
                    *error = decodeError;
                    return false;
                }
                while (Take(nullptr, 0) > 0) {
                }
                ended = true;
                break;
            }
            if (!placed) {
                placed = true;
                AVStream* stream = format->streams[index];
                int64_t pts = frame->best_effort_timestamp;
                double time =
                    pts == AV_NOPTS_VALUE ? StreamStart(stream) : pts * av_q2d(stream->time_base);
                at = llround((time - origin) * rate);
            }
            Take(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        }
        return true;
    }
};

SoundSource::SoundSource() : state_(std::make_unique<State>()) {}
SoundSource::~SoundSource() = default;

bool SoundSource::Open(const std::string& path, double origin, double start, uint32_t rate,
                       float gain, bool* found, std::string* error) {
    State& s = *state_;
    *found = false;
    s.rate = rate;
    s.gain = gain;
    if (!OpenFormat(path, &s.format, error)) return false;
    s.index = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.index < 0) return true;
    *found = true;
    AVStream* stream = s.format->streams[s.index];
    if (!OpenDecoder(stream, &s.codec, error)) return false;
    if (isnan(origin)) origin = StreamStart(stream) + start;
    s.origin = origin;
    if (origin > StreamStart(stream)) {
        int64_t target = static_cast<int64_t>(origin / av_q2d(stream->time_base));
        if (av_seek_frame(s.format, s.index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(s.codec);
        }
    }

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout in;
    if (s.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, s.codec->ch_layout.nb_channels);
    } else {
        av_channel_layout_copy(&in, &s.codec->ch_layout);
    }
    int code = swr_alloc_set_opts2(&s.swr, &mono, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &in,
                                   s.codec->sample_fmt, s.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // A normalised mix, as ffmpeg's -ac 1 makes into whole-number samples: a
    // sound the channels share keeps its level instead of adding up past it.
    if (code >= 0) code = av_opt_set_double(s.swr, "rematrix_maxval", 1.0, 0);
    if (code >= 0) code = swr_init(s.swr);
    if (code < 0) {
        *error = "cannot resample its sound: " + AvError(code);
        return false;
    }
    s.ended = false;
    return true;
}

bool SoundSource::Read(int64_t from, int count, int8_t* out, std::string* error) {
    State& s = *state_;
    if (!s.Extend(from + count, error)) return false;
    for (int i = 0; i < count; ++i) {
        int64_t at = from + i - s.base;
        out[i] = at >= 0 && at < static_cast<int64_t>(s.held.size()) ? s.held[at] : 0;
    }
    // What lies more than a few seconds back is not asked for again.
    int64_t keep = from - static_cast<int64_t>(s.rate) * 4;
    if (keep - s.base > static_cast<int64_t>(s.rate) * 4) {
        int64_t drop = std::min<int64_t>(keep - s.base, static_cast<int64_t>(s.held.size()));
        s.held.erase(s.held.begin(), s.held.begin() + drop);
        s.base += drop;
    }
    return true;
}

const SoundLevel& SoundSource::Level() const { return state_->level; }

int CoresToUse() {
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores);
}
