// Writes exported pictures and sound through FFmpeg's libraries: a video
// file with its soundtrack (.mkv: FFV1 and PCM; .mp4: H.264 and AAC), a WAV,
// or numbered PNGs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

enum MediaKind {
    MEDIA_MKV,
    MEDIA_MP4,
    MEDIA_WAV,
    MEDIA_PNG,  // one file a frame, named by PngName, in a folder
};

struct MediaSpec {
    MediaKind kind;
    std::string path;  // the file; for MEDIA_PNG the folder, which exists
    int width;         // picture before scaling
    int height;
    int scale;              // nearest-neighbour enlargement, 1 or more
    uint32_t sampleRate;    // of the soundtrack, 16-bit, one channel
    bool withSound = true;  // MEDIA_MKV and MEDIA_MP4
    // Constant frames a second: each shows the picture current at its instant
    // k / fps. 0: each frame at its own time.
    int fps = 0;
};

// Name of the PNG of frame n in a folder.
std::string PngName(int frame);
// printf pattern of the same names.
extern const char kPngPattern[];

// Why an .mp4 cannot be written with this build of libavcodec, or empty.
std::string Mp4Unavailable();

class MediaWriter {
public:
    MediaWriter();
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Each of these throws a Failure without a subject when the output
    // cannot be set up or written.
    void Open(const MediaSpec& spec);
    // The picture shown from timeMs until the next frame's time (or the end):
    // width x height 0x00BBGGRR values, row by row. Times go up.
    void WriteFrame(const uint32_t* pixels, int64_t timeMs);
    // The next samples of the soundtrack.
    void WriteAudio(const int16_t* samples, size_t count);
    // Ends the last frame at endMs and closes the output.
    void Finish(int64_t endMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};
