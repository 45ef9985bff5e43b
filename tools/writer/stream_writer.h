// The stream writer: lays frame records and audio chunks out on a kind's
// schedule, so that the player's walk meets each piece where it reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "format/stream_walk.h"

// What goes into a stream. Both callbacks fill exactly the bytes asked for.
struct StreamContent {
    // The record of record.frame: record.length bytes laid out as record.layout
    // (EncodeRecord builds them from a picture).
    std::function<void(const WalkEntry& record, uint8_t* out)> record;
    // Raw 8-bit samples of chunk `chunk` (queue order, 0 = first), `length` bytes.
    std::function<void(int chunk, int length, uint8_t* out)> chunk;
};

// Receives the file's bytes front to back; false stops the writer.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// Writes the stream of `frames` frames (StreamFits must hold). Bytes that the
// walk never takes in (the 16 unused bytes of an ending stream's first read,
// gaps, the stretch an ending stream's switch passes over) hold FillerByte;
// the 16 bytes before an ending stream's switch chunk that its walk skips
// first and reads later as the head of that chunk hold silence. Returns false
// when the sink refused bytes.
bool WriteStream(StreamKind kind, int frames, const StreamContent& content, const ByteSink& sink);

// Writes a stream as its frames come: the stream of `most` frames (StreamFits
// must hold) ended after the last frame for which more(frame) holds. more is
// asked before each frame's pieces, and before the bytes that the ending's
// switch frame decides (the head of its chunk, three frames early); its answer
// for a frame must not change. *frames receives the frames written. Returns
// false when the sink refused bytes.
bool WriteStreamAsItComes(StreamKind kind, int most, const std::function<bool(int frame)>& more,
                          const StreamContent& content, const ByteSink& sink, int* frames);

// The same stream in memory.
std::vector<uint8_t> BuildStream(StreamKind kind, int frames, const StreamContent& content);

// The filler byte at a file offset: the text "--skipped-bytes-" repeated,
// aligned to the start of the file.
uint8_t FillerByte(int64_t offset);

// Encodes a picture into a record of the layout: a palette block of the 16
// colour words, high byte first (wide and small layouts only), then the tile
// block. `pixels` holds LayoutWidth x LayoutHeight palette indices 0-15, row
// by row; out receives RecordBytes(layout) bytes.
void EncodeRecord(RecordLayout layout, const uint16_t palette[16], const uint8_t* pixels,
                  uint8_t* out);
int RecordBytes(RecordLayout layout);

// Top-left pixel of tile n in a layout.
void TileOrigin(RecordLayout layout, int n, int* left, int* top);

// One raw sample: sign bit and 7-bit magnitude, value -127 to 127.
uint8_t EncodeRawSample(int value);
int DecodeRawSample(uint8_t byte);
