/*
 * Encodes pictures and one-channel 16-bit sound and muxes both into one output through FFmpeg's
 * libraries. Open makes the muxer, the encoders a format row names and the file header, in that
 * order; WriteFrame and WriteAudio then feed the two encoders, and Finish flushes them and writes
 * the trailer. A picture is held back until the next one's time tells how long it lasted, while
 * sound gathers until it fills an encoder frame. Both paths end in Drain, which hands finished
 * packets to the muxer. An error is thrown through Fail, and State's destructor releases what was
 * opened up to then.
 */
#include "export/media_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/failure.h"

namespace {

// Every timestamp of the pictures is a whole millisecond of the player's clock.
constexpr AVRational kMillisecond = {1, 1000};
// Audio goes to its encoder in frames of this many samples unless the
// encoder wants its own size.
constexpr int kAudioFrameSamples = 1024;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A library call's error code as a Failure that says what it was doing.
void Check(int code, const char* what) {
    // Only negative codes are errors: some of these calls return a useful positive number, such as
    // swr_convert its count of samples.
    if (code < 0) Fail(std::string(what) + ": " + AvError(code));
}

// A row's "key=value:..." options.
AVDictionary* Options(const char* text) {
    // A null dictionary is FFmpeg's empty one, so a row without options needs no case of its own.
    // The caller frees what is returned.
    AVDictionary* options = nullptr;
    if (text && *text) Check(av_dict_parse_string(&options, text, "=", ":", 0), "options");
    return options;
}

// Opens an encoder with a row's options, every one of which it must know.
int OpenCodec(AVCodecContext* codec, const char* optionText) {
    AVDictionary* options = Options(optionText);
    // avcodec_open2 takes out of the dictionary each option it knows and leaves the others there.
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so the lookup below finds the
    // first one left over.
    int rc = avcodec_open2(codec, codec->codec, &options);
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    // Copied, because the entry belongs to the dictionary that is freed next.
    std::string name = unknown ? unknown->key : "";
    av_dict_free(&options);
    if (rc >= 0 && !name.empty()) Fail("the encoder has no option " + name);
    return rc;
}

}  // namespace

// Returns an empty string when libavcodec has each encoder the row names, otherwise a sentence for
// the user. A null encoder name means the row has no such track and needs nothing.
std::string FormatUnavailable(const MediaFormat& format) {
    struct Need {
        const char* encoder;
        const char* label;
    };
    for (Need need : {Need{format.videoEncoder, format.videoLabel},
                      Need{format.audioEncoder, format.audioLabel}}) {
        if (need.encoder && !avcodec_find_encoder_by_name(need.encoder)) {
            std::string why = std::string("this libavcodec has no ") + need.label + " encoder (" +
                              need.encoder + ")";
            const MediaFormat* lossless = FormatOfOutput(".mkv");
            // Rows are told apart by address, so `format` has to be the table's own row and not a
            // copy, or .mkv would be suggested in place of itself.
            if (&format != lossless) why += std::string("; write ") + lossless->ending + " instead";
            return why;
        }
    }
    return "";
}

// Owns all of FFmpeg's objects for one output. Each pointer stays null until its part is opened,
// and null also means "not in use": no `video` makes WriteFrame do nothing, no `packed` means no
// pixel conversion, no `swr` no resampling.
struct MediaWriter::State {
    MediaSpec spec;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;

    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* videoFrame = nullptr;  // in the encoder's format
    AVFrame* packed = nullptr;      // scaled, bgr0, when the encoder takes another format
    int outWidth = 0, outHeight = 0;
    // The frame waiting for the next one's time, which ends it.
    std::vector<uint32_t> held;
    // Start of the held picture in milliseconds; -1 while there is none, so real times must be 0
    // or more.
    int64_t heldTime = -1;
    // At a constant rate: the next instant k / fps to give a picture.
    int64_t nextTick = -1;
    // A map and not a queue, since an encoder that reorders pictures returns packets in another
    // order than the frames went in.
    std::map<int64_t, int64_t> durations;  // by pts, of frames sent and not yet muxed

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* audioFrame = nullptr;
    std::vector<uint8_t> audioPending;  // in the encoder's format, not yet in a frame
    int64_t audioPts = 0;               // samples sent, at the encoder's rate

    AVPacket* packet = nullptr;

    // Runs after a failure at any stage as well as after Finish; the free functions accept null.
    // The file is closed before the format context goes, because avformat_free_context does not
    // close it.
    ~State() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&videoFrame);
        av_frame_free(&packed);
        av_frame_free(&audioFrame);
        av_packet_free(&packet);
        if (format) {
            if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void OpenVideo();
    void OpenAudio();
    void Drain(AVCodecContext* codec, AVStream* stream);
    void EncodeHeld(int64_t endTime);
    void EncodeAudioFrame(const uint8_t* samples, int count);
    void AddAudio(const int16_t* samples, size_t count);
    size_t BytesPerSample() const { return (size_t)av_get_bytes_per_sample(audio->sample_fmt); }
    // A frame_size of 0 means that the encoder takes any number of samples, as the PCM ones do.
    int FrameSamples() const {
        return audio->frame_size > 0 ? audio->frame_size : kAudioFrameSamples;
    }
};

MediaWriter::MediaWriter() = default;
MediaWriter::~MediaWriter() = default;

void MediaWriter::State::OpenVideo() {
    outWidth = spec.width * spec.scale;
    outHeight = spec.height * spec.scale;
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.format->videoEncoder);
    if (!codec) Fail("no video encoder for this output in libavcodec");
    AVPixelFormat pixelFormat = av_get_pix_fmt(spec.format->pixelFormat);
    if (pixelFormat == AV_PIX_FMT_NONE) Fail("no such pixel format in libavutil");
    video = avcodec_alloc_context3(codec);
    if (!video) Fail("out of memory");
    video->width = outWidth;
    video->height = outHeight;
    video->pix_fmt = pixelFormat;
    // At a constant rate one unit is one picture: at 25 fps, pts 3 is 120 ms. Otherwise a unit is
    // one millisecond.
    video->time_base = spec.fps ? AVRational{1, spec.fps} : kMillisecond;
    if (spec.fps) video->framerate = {spec.fps, 1};
    video->sample_aspect_ratio = {1, 1};
    // Such muxers keep the codec's setup data in the file header. The flag must be set before the
    // encoder is opened, which is when that data is made.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(OpenCodec(video, spec.format->videoOptions), "opening the video encoder");

    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream) Fail("out of memory");
    videoStream->time_base = video->time_base;
    if (spec.fps) videoStream->avg_frame_rate = videoStream->r_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    // Copied only after opening, when the encoder has filled in its final parameters and setup
    // data.
    Check(avcodec_parameters_from_context(videoStream->codecpar, video), "video parameters");

    videoFrame = av_frame_alloc();
    if (!videoFrame) Fail("out of memory");
    videoFrame->format = pixelFormat;
    videoFrame->width = outWidth;
    videoFrame->height = outHeight;
    Check(av_frame_get_buffer(videoFrame, 0), "video frame");
    // AV_PIX_FMT_0RGB32 is the layout of a native 32-bit 0x00RRGGBB value, which is bgr0 on a
    // little-endian machine. An encoder that takes it gets the pixels written straight into its
    // own frame.
    if (pixelFormat != AV_PIX_FMT_0RGB32) {
        packed = av_frame_alloc();
        if (!packed) Fail("out of memory");
        packed->format = AV_PIX_FMT_0RGB32;
        packed->width = outWidth;
        packed->height = outHeight;
        Check(av_frame_get_buffer(packed, 0), "video frame");
        // Same size on both sides: EncodeHeld has already enlarged the picture, so this changes
        // only the pixel format.
        sws = sws_getContext(outWidth, outHeight, AV_PIX_FMT_0RGB32, outWidth, outHeight,
                             pixelFormat, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                             nullptr, nullptr, nullptr);
        if (!sws) Fail("no pixel conversion to the encoder's format");
    }
    // Held at the size before enlargement; EncodeHeld scales it.
    held.resize((size_t)spec.width * spec.height);
}

void MediaWriter::State::OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.format->audioEncoder);
    if (!codec) Fail("no audio encoder for this output in libavcodec");
    audio = avcodec_alloc_context3(codec);
    if (!audio) Fail("out of memory");
    // The encoder's rate: the soundtrack's own, or for an encoder that does
    // not take it (AAC has no 11000 Hz) the nearest one it does.
    int rate = (int)spec.sampleRate;
    if (codec->supported_samplerates) {
        // 0 stands for "none seen yet"; the list ends with a 0 too. For 11000, a list with 12000
        // and 11025 gives 11025, which is 25 away and not 1000. Of two equally near rates the
        // first listed wins.
        int best = 0;
        for (const int* r = codec->supported_samplerates; *r; ++r) {
            if (*r == rate) {
                best = rate;
                break;
            }
            if (best == 0 || abs(*r - rate) < abs(best - rate)) best = *r;
        }
        rate = best;
    }
    AVSampleFormat sampleFormat = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    audio->sample_rate = rate;
    audio->sample_fmt = sampleFormat;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->time_base = {1, rate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(OpenCodec(audio, spec.format->audioOptions), "opening the audio encoder");

    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream) Fail("out of memory");
    audioStream->time_base = audio->time_base;
    Check(avcodec_parameters_from_context(audioStream->codecpar, audio), "audio parameters");

    // Without a converter AddAudio passes the samples on byte for byte, so it may be left out only
    // when both format and rate agree.
    if (sampleFormat != AV_SAMPLE_FMT_S16 || rate != (int)spec.sampleRate) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        int rc = swr_alloc_set_opts2(&swr, &mono, sampleFormat, rate, &mono, AV_SAMPLE_FMT_S16,
                                     (int)spec.sampleRate, 0, nullptr);
        if (rc >= 0) rc = swr_init(swr);
        Check(rc, "audio conversion");
    }
    audioFrame = av_frame_alloc();
    if (!audioFrame) Fail("out of memory");
    audioFrame->format = sampleFormat;
    audioFrame->sample_rate = rate;
    av_channel_layout_default(&audioFrame->ch_layout, 1);
    // The buffer is allocated for this many samples, the most that EncodeAudioFrame may be given
    // at once.
    audioFrame->nb_samples = FrameSamples();
    Check(av_frame_get_buffer(audioFrame, 0), "audio frame");
}

void MediaWriter::Open(const MediaSpec& spec) {
    // Failures are thrown, and the tool reports them in one line of its own;
    // the libraries' messages would only repeat them around it.
    av_log_set_level(AV_LOG_QUIET);
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.spec = spec;
    const MediaFormat& row = *spec.format;
    // "pipe:1" is FFmpeg's name for standard output. For a folder the muxer itself fills the frame
    // number into the pattern.
    std::string url = spec.toStdout  ? std::string("pipe:1")
                      : row.folder() ? spec.path + "/" + row.picturePattern
                                     : spec.path;
    Check(avformat_alloc_output_context2(&s.format, nullptr, row.muxer, url.c_str()),
          "output format");
    s.packet = av_packet_alloc();
    if (!s.packet) Fail("out of memory");
    bool withVideo = row.pictures();
    // A format without pictures gets its sound track whatever withSound says, as it would
    // otherwise have no track at all.
    bool withAudio = row.audioEncoder && (spec.withSound || !row.pictures());
    if (withVideo) s.OpenVideo();
    if (withAudio) s.OpenAudio();
    // A muxer with AVFMT_NOFILE, such as image2, opens its files itself and has no `pb` to open or
    // close.
    if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
        Check(avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE), "opening");
    }
    AVDictionary* options = Options(row.muxerOptions);
    if (row.timescaleOption) {
        av_dict_set(&options, row.timescaleOption,
                    std::to_string(spec.fps ? spec.fps : 1000).c_str(), 0);
    }
    // All streams must exist by now. Like avcodec_open2, this leaves unknown options in the
    // dictionary, which is freed before either check below can throw. The call may also change the
    // streams' time bases, which is why Drain rescales.
    int rc = avformat_write_header(s.format, &options);
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string name = unknown ? unknown->key : "";
    av_dict_free(&options);
    Check(rc, "writing the header");
    if (!name.empty()) Fail("the muxer has no option " + name);
    s.headerWritten = true;
}

// Moves every packet the encoder has ready into the file.
void MediaWriter::State::Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        // EAGAIN means that the encoder wants more input first, AVERROR_EOF that it has been
        // flushed to the end. Emptying it after each frame sent also keeps the next
        // avcodec_send_frame from being refused.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        Check(rc, "encoding");
        if (codec == video) {
            // Looked up before the rescaling below, while the pts is still in the encoder's units,
            // as the keys are.
            auto it = durations.find(packet->pts);
            if (it != durations.end()) {
                packet->duration = it->second;
                durations.erase(it);
            }
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round. The
        // muxer may hold packets back to order the two streams by time.
        rc = av_interleaved_write_frame(format, packet);
        Check(rc, "writing");
    }
}

void MediaWriter::State::EncodeHeld(int64_t endTime) {
    // At a constant rate the held picture is what the player shows at each
    // instant k / fps from its start until endTime; a picture shorter than
    // the space between two instants may show at none.
    int64_t firstTick = 0, endTick = 0;
    if (spec.fps) {
        // Rounds up to the first instant at or after `ms`: at 30 fps, 100 ms gives tick 3 (exactly
        // 100 ms) and 101 ms gives tick 4 (about 133 ms). A picture from 0 to 100 ms therefore
        // covers ticks 0, 1 and 2.
        auto tickAt = [&](int64_t ms) { return (ms * spec.fps + 999) / 1000; };
        // Going on from the last picture's end leaves no tick out and gives none twice.
        firstTick = nextTick >= 0 ? nextTick : tickAt(heldTime);
        endTick = tickAt(endTime);
        // At 10 fps a picture from 110 to 190 ms starts and ends at tick 2 and is dropped.
        // nextTick stays as it was, so it is still -1 if nothing has been encoded yet, which
        // Finish relies on.
        if (endTick <= firstTick) return;
        nextTick = endTick;
    }
    // Nearest-neighbour enlargement into bgr0, the encoder's own format or the
    // converter's input.
    AVFrame* target = packed ? packed : videoFrame;
    // The encoder may still refer to the buffer of a frame sent earlier; this gives the frame a
    // fresh one in that case, so that a picture still waiting there is not overwritten.
    Check(av_frame_make_writable(target), "video frame");
    for (int y = 0; y < outHeight; ++y) {
        const uint32_t* src = held.data() + (size_t)(y / spec.scale) * spec.width;
        // Rows are stepped by linesize, which may be wider than the pixels because of alignment.
        uint32_t* row = (uint32_t*)(target->data[0] + (size_t)y * target->linesize[0]);
        if (spec.scale == 1) {
            for (int x = 0; x < outWidth; ++x) {
                uint32_t c = src[x];
                // Swaps the lowest and third bytes, red and blue, and clears the top one:
                // 0xFF332211 becomes 0x00112233.
                row[x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        } else {
            for (int x = 0; x < outWidth; ++x) {
                uint32_t c = src[x / spec.scale];
                row[x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        }
    }
    if (packed) {
        Check(av_frame_make_writable(videoFrame), "video frame");
        sws_scale(sws, packed->data, packed->linesize, 0, outHeight, videoFrame->data,
                  videoFrame->linesize);
    }
    // With free timing each picture is sent once, at its own millisecond, and its length goes to
    // Drain through `durations`.
    if (!spec.fps) {
        videoFrame->pts = heldTime;
        durations[heldTime] = endTime - heldTime;
        Check(avcodec_send_frame(video, videoFrame), "encoding");
        Drain(video, videoStream);
        return;
    }
    // At a constant rate the same picture is sent once for each tick it covers, each one unit
    // long.
    for (int64_t tick = firstTick; tick < endTick; ++tick) {
        videoFrame->pts = tick;
        durations[tick] = 1;
        Check(avcodec_send_frame(video, videoFrame), "encoding");
        Drain(video, videoStream);
    }
}

void MediaWriter::WriteFrame(const uint32_t* pixels, int64_t timeMs) {
    State& s = *state_;
    if (!s.video) return;
    // Only now is the held picture's end known. Times must not go down, as a picture that is not
    // later replaces the held one instead of ending it.
    if (s.heldTime >= 0 && timeMs > s.heldTime) s.EncodeHeld(timeMs);
    // Two copies at one time: the later one is what stays on screen.
    s.held.assign(pixels, pixels + (size_t)s.spec.width * s.spec.height);
    s.heldTime = timeMs;
}

void MediaWriter::State::EncodeAudioFrame(const uint8_t* samples, int count) {
    Check(av_frame_make_writable(audioFrame), "audio frame");
    audioFrame->nb_samples = count;
    // One plane is enough even for a planar sample format, because there is a single channel.
    memcpy(audioFrame->data[0], samples, (size_t)count * BytesPerSample());
    // The time base is 1 / rate, so the pts is simply the number of samples sent before this
    // frame.
    audioFrame->pts = audioPts;
    audioPts += count;
    Check(avcodec_send_frame(audio, audioFrame), "encoding");
    Drain(audio, audioStream);
}

void MediaWriter::State::AddAudio(const int16_t* samples, size_t count) {
    if (swr) {
        // Null samples drain what the converter holds back.
        const uint8_t* in[1] = {(const uint8_t*)samples};
        // An upper bound that includes what the converter still holds. The buffer grows by it and
        // is cut back below to what really came out.
        int capacity = swr_get_out_samples(swr, (int)count);
        if (capacity > 0) {
            size_t old = audioPending.size();
            audioPending.resize(old + (size_t)capacity * BytesPerSample());
            uint8_t* out[1] = {audioPending.data() + old};
            int got = swr_convert(swr, out, capacity, samples ? in : nullptr, (int)count);
            Check(got, "audio conversion");
            audioPending.resize(old + (size_t)got * BytesPerSample());
        }
    } else if (samples) {
        const uint8_t* bytes = (const uint8_t*)samples;
        audioPending.insert(audioPending.end(), bytes, bytes + count * sizeof(int16_t));
    }
    size_t frameBytes = (size_t)FrameSamples() * BytesPerSample();
    size_t done = 0;
    // Sends whole frames only; the rest waits for the next call or for Finish. With 1024-sample
    // frames, 2500 pending samples give two frames and leave 452.
    while (audioPending.size() - done >= frameBytes) {
        EncodeAudioFrame(audioPending.data() + done, FrameSamples());
        done += frameBytes;
    }
    audioPending.erase(audioPending.begin(), audioPending.begin() + (ptrdiff_t)done);
}

void MediaWriter::WriteAudio(const int16_t* samples, size_t count) {
    State& s = *state_;
    // An empty call stops here, since null samples with a count of 0 tell AddAudio that the sound
    // is over and would drain the converter early.
    if (!s.audio || count == 0) return;
    s.AddAudio(samples, count);
}

void MediaWriter::Finish(int64_t endMs) {
    State& s = *state_;
    if (s.video) {
        if (s.heldTime >= 0) {
            // No later picture ends the last one, so endMs does, or one millisecond after its
            // start if endMs is not later than that.
            int64_t end = endMs > s.heldTime ? endMs : s.heldTime + 1;
            // At a constant rate a file holds at least one picture.
            if (s.spec.fps && s.nextTick < 0) {
                // Nothing has been encoded yet, so the end is moved just past the picture's first
                // instant. At 30 fps a picture at 10 ms has its first instant at tick 1; the end
                // becomes at least 33 + 1 = 34 ms, which EncodeHeld rounds up to tick 2, and one
                // picture is written.
                int64_t tick = (s.heldTime * s.spec.fps + 999) / 1000;
                end = std::max(end, tick * 1000 / s.spec.fps + 1);
            }
            s.EncodeHeld(end);
        }
        // A null frame starts the flush, after which Drain gets the packets the encoder was
        // holding back.
        Check(avcodec_send_frame(s.video, nullptr), "encoding");
        s.Drain(s.video, s.videoStream);
    }
    if (s.audio) {
        // Must come before the rest is counted, as the converter's last samples join the pending
        // ones and may complete further frames.
        if (s.swr) s.AddAudio(nullptr, 0);
        int left = (int)(s.audioPending.size() / s.BytesPerSample());
        if (left > 0) {
            int caps = s.audio->codec->capabilities;
            if (!(caps & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)) &&
                s.audio->frame_size > 0) {
                // Padded with silence to a whole frame.
                left = s.audio->frame_size;
                // Zero bytes are silence in signed integer and float formats alike.
                s.audioPending.resize((size_t)left * s.BytesPerSample(), 0);
            }
            s.EncodeAudioFrame(s.audioPending.data(), left);
            s.audioPending.clear();
        }
        Check(avcodec_send_frame(s.audio, nullptr), "encoding");
        s.Drain(s.audio, s.audioStream);
    }
    // Both encoders are flushed by now: the trailer writes out the packets still queued in the
    // muxer and completes the file, so no packet may follow it.
    Check(av_write_trailer(s.format), "finishing");
    if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
        // Buffered bytes may reach the file only here, so the result is checked. avio_closep also
        // sets `pb` to null, which leaves the destructor nothing to close twice.
        Check(avio_closep(&s.format->pb), "closing");
    }
}
