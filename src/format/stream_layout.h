// Per-kind layout of the stream files: the one place that holds the offsets,
// sizes, schedules and durations that the walk, the decoder, the sound output
// and the tools all read.
#pragma once

#include <stdint.h>

enum StreamKind {
    STREAM_OPENING = 0,  // "opn.stm"
    STREAM_ENDING = 1,   // "goodend.stm", "badend.stm"
    STREAM_LMS = 2,      // "live1.lms", "live2.lms"
};

constexpr int kStreamKindCount = 3;

// Offsets in a stream are 32-bit signed: the largest file whose end a seek
// can reach, and so the largest the walk can measure.
constexpr int64_t kLargestStreamSize = INT32_MAX;

// Sizes of the pieces of a frame record.
constexpr int kPaletteBlockSize = 32;
constexpr int kWideTileBlockSize = 14336;                                  // 448 tiles, 256 x 112
constexpr int kSmallTileBlockSize = 4800;                                  // 150 tiles, 120 x 80
constexpr int kBandedTileBlockSize = 8192;                                 // 256 tiles, 128 x 128
constexpr int kFullRecordSize = kPaletteBlockSize + kWideTileBlockSize;    // 14368
constexpr int kSmallRecordSize = kPaletteBlockSize + kSmallTileBlockSize;  // 4832
constexpr int kLmsRecordSize = kBandedTileBlockSize;                       // 8192

// Tiles of every layout: 8 x 8 pixels, two pixels a byte, rows top to bottom.
constexpr int kTileSide = 8;
constexpr int kTileBytes = kTileSide * kTileSide / 2;  // 32
// The banded layout stacks its tiles in columns within bands this many rows tall.
constexpr int kBandHeight = 32;
// Room for the largest tile block.
constexpr int kTileBufferSize = 32768;

// Off-screen surface and pictures.
constexpr int kSurfaceWidth = 320;
constexpr int kSurfaceHeight = 240;
constexpr int kWideWidth = 256;
constexpr int kWideHeight = 112;
constexpr int kSmallWidth = 120;
constexpr int kSmallHeight = 80;
constexpr int kBandedWidth = 128;
constexpr int kBandedHeight = 128;

// The first chunk queued for every kind holds this many samples.
constexpr uint32_t kFirstChunkSamples = 32768;
// g_rawAudio must hold the largest read into it.
constexpr int kRawAudioSize = 32784;

// Frame limit every stream starts with; the kinds' own limits below.
constexpr int kInitialFullFrameLimit = 579;

// One kind's schedule in a full-size section (and, for ending streams, the
// small section's as well).
struct StreamParams {
    const char* names[2];  // recognised file names, lower case (null-terminated list)
    uint32_t sampleRate;   // sound device rate, samples per second
    int fullFrameLimit;    // g_fullFrameLimit once the kind is known
    int firstReadBytes;    // read at offset 0 before frame 0
    int recordSize;        // frame record while g_frameCount < g_fullFrameLimit
    int recordsPerGroup;   // frame records between two chunks
    int gapBytes;          // stepped over before each chunk
    int chunkBytes;        // audio chunk, bytes read = samples queued
    int blockBytes;        // group + gap + chunk
    float frameDuration;   // seconds a frame is held
};

constexpr StreamParams kStreamParams[kStreamKindCount] = {
    // STREAM_OPENING
    {{"opn.stm", nullptr}, 32000, 1024, 32768, kFullRecordSize, 8, 5888, 32768, 153600, 0.125f},
    // STREAM_ENDING, full-size sections
    {{"badend.stm", "goodend.stm"},
     32000,
     579,
     32784,
     kFullRecordSize,
     8,
     5888,
     32768,
     153600,
     0.125f},
    // STREAM_LMS
    {{"live1.lms", "live2.lms"}, 11000, 5000, 0, kLmsRecordSize, 12, 2048, 22528, 122880, 0.0625f},
};

// Ending streams: the small section between the two full-size sections.
constexpr int kEndingSwitchChunkOffset = 11059200;  // 153600 x 72
constexpr int kEndingSwitchChunkBytes = 32768;
constexpr int kEndingSmallSectionOffset = 11245584;  // 153600 x 73 + 32784
constexpr int kEndingSmallRecordsPerGroup = 15;
constexpr int kEndingSmallGapBytes = 48336;
constexpr int kEndingSmallChunkBytes = 32784;
constexpr float kEndingSmallFrameDuration = 1.0f / 15.0f;
constexpr int kEndingReturnFrame = 2079;  // full-size frames return here
// Once full-size frames have returned they stay to the end of the stream: a
// limit that the counter could meet again would switch to the small section a
// second time and replay it over the full-size records that follow.
constexpr int kEndingReturnFullFrameLimit = INT32_MAX;
constexpr int kEndingSecondSectionOffset = 26605584;  // 153600 x 173 + 32784

inline const StreamParams& ParamsOf(StreamKind kind) { return kStreamParams[kind]; }
