// Writes exported pictures and sound through FFmpeg's libraries in one of
// the formats of media_format.h: a video file with its soundtrack, a sound
// file, or numbered pictures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "export/media_format.h"

struct MediaSpec {
    const MediaFormat* format;
    std::string path;  // the file; for a folder format the folder, which exists
    int width;         // picture before scaling
    int height;
    int scale;              // nearest-neighbour enlargement, 1 or more
    uint32_t sampleRate;    // of the soundtrack, 16-bit, one channel
    bool withSound = true;  // when the format has both pictures and sound
    // Constant frames a second: each shows the picture current at its instant
    // k / fps. 0: each frame at its own time.
    int fps = 0;
    // Written into standard output, front to back, rather than into path.
    bool toStdout = false;
};

// Why the format cannot be written with this build of libavcodec, or empty.
std::string FormatUnavailable(const MediaFormat& format);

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
