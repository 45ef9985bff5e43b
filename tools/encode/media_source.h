// The input of an encode through FFmpeg's libraries: the pictures of a video,
// an image sequence or a folder of PNGs, scaled to a layout's size, and the
// soundtrack resampled to one channel at a kind's rate.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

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
    // caller frees the frame.
    AVFrame* FrameAt(uint32_t ms, std::string* error);

    // Where the pictures' time 0 lies on the file's own timeline, in seconds.
    double Origin() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Scales a frame into width x height RGB pixels (3 bytes each).
bool ScalePicture(const AVFrame* frame, FitMode fit, int width, int height, uint8_t* rgb,
                  std::string* error);

// The soundtrack of `path` from `origin` seconds of its timeline (NaN: from
// `start` seconds after the start of its sound), `samples` samples of one
// channel at `rate`, -1 to 1; silence where it has none. *found tells whether
// it has a sound stream at all. False, with *error set, when it cannot be
// read.
bool ReadSoundtrack(const std::string& path, double origin, double start, uint32_t rate,
                    int64_t samples, std::vector<float>* out, bool* found, std::string* error);

void FreeFrame(AVFrame* frame);
