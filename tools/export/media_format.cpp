#include "export/media_format.h"

#include <string.h>
#include <strings.h>

#include <iterator>
#include <vector>

#include "common/text.h"

namespace {

const MediaFormat kFormats[] = {
    {
        .name = "mkv",
        .ending = ".mkv",
        .muxer = "matroska",
        // bgr0 is the pictures' own layout: no conversion, lossless.
        .videoEncoder = "ffv1",
        .videoLabel = "FFV1",
        .pixelFormat = "bgr0",
        .videoOptions = "level=3:threads=auto:slices=4:slicecrc=1",
        .audioEncoder = "pcm_s16le",
        .audioLabel = "PCM",
        .pipe = true,
    },
    {
        .name = "mp4",
        .ending = ".mp4",
        .muxer = "mp4",
        // 4:2:0 and the standard-definition colours: what every player of
        // .mp4 takes.
        .videoEncoder = "libx264",
        .videoLabel = "H.264",
        .pixelFormat = "yuv420p",
        .videoOptions = "colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m:"
                        "color_range=tv:preset=fast:crf=16",
        // At 1x H.264's 4:2:0 chroma smears pictures this small; at 4x it is
        // gone.
        .defaultScale = 4,
        .audioEncoder = "aac",
        .audioLabel = "AAC",
        .audioOptions = "b=128000",
        // The index first, so that the file plays while it downloads.
        .muxerOptions = "movflags=+faststart",
        .timescaleOption = "video_track_timescale",
    },
    {
        .name = "wav",
        .ending = ".wav",
        .muxer = "wav",
        .noFps = "a .wav has no pictures",
        .audioEncoder = "pcm_s16le",
        .audioLabel = "PCM",
        // The plain 44-byte header (WavHeader), with no chunk naming the
        // library's version: the same bytes from every build, and the page's.
        .muxerOptions = "fflags=+bitexact",
        .pipe = true,
    },
    {
        .name = "png",
        .ending = "/",
        .muxer = "image2",
        .picturePattern = "frame-%06d.png",
        .soundBeside = "soundtrack.wav",
        .timesBeside = "timestamps.txt",
        .videoEncoder = "png",
        .videoLabel = "PNG",
        .pixelFormat = "rgb24",
        // Each picture is deflated on its own: frames encoded side by side
        // give the same files as one at a time.
        .videoOptions = "threads=auto",
        .noFps = "a folder holds the player's own frames, timed in timestamps.txt",
        .muxerOptions = "start_number=0",
    },
};

}  // namespace

const MediaFormat* FormatOfOutput(const std::string& out) {
    for (const MediaFormat& format : kFormats) {
        if (EndsWithCase(out, format.ending)) return &format;
    }
    return nullptr;
}

const MediaFormat* FormatByName(const std::string& name) {
    for (const MediaFormat& format : kFormats) {
        if (strcasecmp(name.c_str(), format.name) == 0) return &format;
    }
    return nullptr;
}

std::string PipeFormatNames() {
    std::vector<const char*> names;
    for (const MediaFormat& format : kFormats) {
        if (format.pipeable()) names.push_back(format.name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::string FormatEndings() {
    std::string text;
    size_t count = std::size(kFormats);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? ", or " : ", ";
        text += kFormats[i].folder() ? std::string("a folder ending in ") + kFormats[i].ending
                                     : kFormats[i].ending;
    }
    return text;
}
