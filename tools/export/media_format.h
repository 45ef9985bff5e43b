// The kinds of output export writes, one row each: a new format is a row in
// media_format.cpp, a line of export's help and its test. The rows name
// FFmpeg's pieces by their own names, so that this header needs none of
// FFmpeg's.
#pragma once

#include <string>

struct MediaFormat {
    const char* name = nullptr;    // short name: "mkv"
    const char* ending = nullptr;  // of OUT, which chooses the format; "/" for a folder
    const char* muxer = nullptr;   // libavformat's name
    // For a folder: each picture's file name, a printf pattern of the frame
    // number from 0, and the files beside the pictures.
    const char* picturePattern = nullptr;
    const char* soundBeside = nullptr;  // the soundtrack, written in the format its ending chooses
    const char* timesBeside = nullptr;  // each frame's start in milliseconds

    // The pictures: libavcodec's encoder and the pixel format it is given
    // (libavutil's name), options "key=value:..." for the encoder, and the
    // enlargement unless --scale says otherwise. No encoder: no pictures.
    const char* videoEncoder = nullptr;
    const char* videoLabel = nullptr;  // what a user calls it
    const char* pixelFormat = nullptr;
    const char* videoOptions = nullptr;
    int defaultScale = 1;
    // Why --fps does not apply, or null when it does.
    const char* noFps = nullptr;

    // The sound in the file itself. No encoder: none (a folder's is beside).
    const char* audioEncoder = nullptr;
    const char* audioLabel = nullptr;
    const char* audioOptions = nullptr;

    // Options of the muxer, and the name of its option for the video track's
    // clock: milliseconds, or at a constant rate the rate itself, so that
    // every frame lasts one unit.
    const char* muxerOptions = nullptr;
    const char* timescaleOption = nullptr;
    // Whether it can be written front to back into a pipe: Matroska and WAV
    // can; a fragmented MP4 would lose the edit lists that keep its sound in
    // step with its pictures.
    bool pipe = false;

    bool pictures() const { return videoEncoder != nullptr; }
    bool folder() const { return picturePattern != nullptr; }
    bool pipeable() const { return pipe && !folder(); }
};

// The format OUT's ending chooses, or null.
const MediaFormat* FormatOfOutput(const std::string& out);
// The format of that short name ("mkv"), any case, or null.
const MediaFormat* FormatByName(const std::string& name);
// The short names of the formats a pipe takes, for a message: "mkv or wav".
std::string PipeFormatNames();
// The endings, for a message: ".mkv, .mp4, .wav, or a folder ending in /".
std::string FormatEndings();
