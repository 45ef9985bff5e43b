// The input of an encode through FFmpeg's libraries: the pictures of a video,
// an image sequence or a folder of PNGs, scaled to a layout's size, and the
// soundtrack resampled to one channel at a kind's rate.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encode/sound_level.h"

struct AVFrame;

enum FitMode {
    FIT_LETTERBOX,  // all of the picture, black bars where the shapes differ
    FIT_CROP,       // the whole area filled, the picture's middle
    FIT_STRETCH,    // the whole picture in the whole area
};

class VideoSource {
public:
    VideoSource();
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Opens `path` (a folder: the PNGs in it, by name) at `start` seconds
    // into its pictures. False, with *error set, when it cannot be read or
    // holds no pictures.
    bool Open(const std::string& path, double start, std::string* error);

    // The frame current at `ms` milliseconds after the start: the last one
    // that begins at or before it. Times are compared in whole microseconds,
    // each frame's time rounded to the nearest, so a frame that begins at that
    // very instant is the one shown. Times go up. Null once the input has
    // ended before that time, or on a failure (then *error is set). The
    // caller frees the frame. *index, when asked for, is the frame's place
    // among the input's frames: the same for a frame that stays current.
    AVFrame* FrameAt(uint32_t ms, std::string* error, int64_t* index = nullptr);

    // Where the pictures' time 0 lies on the file's own timeline, in seconds.
    double Origin() const;

    // From now on frames that no other frame refers to are not decoded when
    // `asked` says that no time FrameAt will be asked for lies in
    // [fromUs, toUs), from their start to the next frame's.
    void SkipUnasked(std::function<bool(int64_t fromUs, int64_t toUs)> asked);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Scales a frame into width x height RGB pixels (3 bytes each).
bool ScalePicture(const AVFrame* frame, FitMode fit, int width, int height, uint8_t* rgb,
                  std::string* error);

// The soundtrack of a file, one channel at a kind's rate, read as far as it is
// asked for and held only a few seconds back, as the stream's 8-bit values.
class SoundSource {
public:
    SoundSource();
    ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // Opens the sound of `path` from `origin` seconds of its timeline (NaN:
    // from `start` seconds after the start of its sound) at `rate`, to be
    // quantized with `gain`. *found tells whether it has a sound stream at
    // all; without one every sample is silence. False, with *error set, when
    // it cannot be read.
    bool Open(const std::string& path, double origin, double start, uint32_t rate, float gain,
              bool* found, std::string* error);

    // Samples [from, from + count) as values -127 to 127, silence where the
    // sound has none. `from` may go back a few seconds at most from the
    // furthest asked so far. False, with *error set, on a failure.
    bool Read(int64_t from, int count, int8_t* out, std::string* error);

    // The level of what was read so far.
    const SoundLevel& Level() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

void FreeFrame(AVFrame* frame);

// Cores this process may run on (its affinity), one at least.
int CoresToUse();
