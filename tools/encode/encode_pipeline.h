// The pictures of an encode, made as the stream is written: the input decoded
// frame by frame on the player's clock, each picture scaled down as soon as it
// is decoded, its palette chosen in frame order, and its record made, on one
// pool of threads. At most a fixed window of frames is held at any time, and
// fewer of them at the input's full size when its frames are large.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "encode/encode_schedule.h"
#include "encode/frame_quantizer.h"
#include "encode/media_source.h"

struct PictureOptions {
    FitMode fit = FIT_LETTERBOX;
    DitherMode dither = DITHER_NONE;
    int workers = 1;          // threads that scale and quantize
    int64_t durationUs = -1;  // frames that start this late are not taken; -1: to the end
};

class PicturePipeline {
public:
    // Starts on frame 0 of `plan` (its starts and layouts), reading `video`,
    // which it uses alone until it is destroyed.
    PicturePipeline(VideoSource* video, const EncodeSchedule& plan, const PictureOptions& options);
    ~PicturePipeline();
    PicturePipeline(const PicturePipeline&) = delete;
    PicturePipeline& operator=(const PicturePipeline&) = delete;

    // Whether the movie has frame `frame`: the input has a picture at its
    // start. Waits until that is known. False also once something failed.
    bool Has(int frame);

    // Copies the record of frame `frame` into out, waiting for it; records are
    // taken in frame order, each once. False when something failed.
    bool Take(int frame, uint8_t* out);

    // What failed, for a false answer; empty when the input simply ended.
    std::string Error();

private:
    struct State;
    std::unique_ptr<State> state_;
};
