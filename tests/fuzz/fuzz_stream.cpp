// libFuzzer target: arbitrary bytes as a stream of each kind, through the
// player's start-up, its walk (PlaybackThread) and DrawFrame on the capture
// backend, whose pixels are plain memory and which records nothing, with a
// file held in memory and a bounded number of frames.
//
// Input: byte 0 picks the kind (value % 3) and how the rest makes the file
// ((value / 3) % 2):
//   0: the remaining bytes are the file;
//   1: bytes 1-3 give the file's size in units of 256 bytes (little-endian,
//      so up to 4 GiB, past the walk's 32-bit offsets), byte 4 the frame
//      bound asked for, 2 to the power (value % 14), bytes 5-7 are a salt
//      that only the hash below reads, and the bytes after them repeat to
//      fill the file. This reaches the later sections of a stream from a
//      small input.
//
// Every frame costs its pixels, so a walk of thousands of frames costs
// thousands of times a short one. The harness runs a bound of B frames for
// only one in kRation x B of the inputs that ask for it, picked by a hash of
// the whole input (RunsFully); the others stop after their first frame. A
// run then costs at most 1 + 1 / kRation frames on average whatever it asks
// for, long walks take a steady share of the time, and each input still runs
// the same way every time.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "format/stream_layout.h"
#include "memory_file.h"
#include "platform/capture/capture.h"
#include "process_reset.h"
#include "video/video.h"

namespace {

// A file given whole holds at most a few frames; this many means it played
// on past its end.
constexpr int kWholeFileFrames = 64;
constexpr int kBoundPowers = 14;  // up to 8192 frames: past every change of course
constexpr int64_t kSizeUnit = 256;
constexpr size_t kRepeatedHeader = 8;  // kind, size, bound, salt
// tests/fuzz/make_corpus.py knows this and the hash.
constexpr uint32_t kRation = 4;

// Thrown from the frame handler once the bound is reached.
struct BoundReached {};

const char* NameOf(StreamKind kind) {
    return kind == STREAM_OPENING ? "opn.stm" : kind == STREAM_ENDING ? "goodend.stm" : "live2.lms";
}

[[noreturn]] void Finding(const char* what, long value) {
    fprintf(stderr, "fuzz_stream: %s (%ld)\n", what, value);
    abort();
}

// FNV-1a from the last byte to the first (so that make_corpus.py can try
// salts without hashing the pattern again each time), then a 32-bit finaliser
// so that the low bits are as good as the high ones.
uint32_t HashOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = size; i-- > 0;) h = (h ^ data[i]) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Whether an input that asks for `bound` frames is given them all.
bool RunsFully(uint32_t bound, uint32_t hash) {
    return bound == 1 || hash % (kRation * bound) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    StreamKind kind = (StreamKind)(data[0] % kStreamKindCount);
    bool repeated = (data[0] / kStreamKindCount) % 2 == 1;
    uint32_t bound = kWholeFileFrames;

    ResetProcess();
    int64_t fileSize = (int64_t)size - 1;
    if (repeated) {
        if (size < kRepeatedHeader) return 0;
        int64_t units = data[1] | data[2] << 8 | data[3] << 16;
        bound = 1u << (data[4] % kBoundPowers);
        if (!RunsFully(bound, HashOf(data, size))) bound = 1;
        ServeMemoryFile(NameOf(kind), data + kRepeatedHeader, size - kRepeatedHeader,
                        units * kSizeUnit);
        fileSize = units != 0 ? units * kSizeUnit : (int64_t)(size - kRepeatedHeader);
    } else {
        ServeMemoryFile(NameOf(kind), data + 1, size - 1, 0);
    }

    int frames = 0;
    int messages = 0;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame&) {
        if ((uint32_t)++frames == bound) throw BoundReached{};
    };
    handlers.message = [&](const std::string&, const std::string&) { ++messages; };
    bool boundReached = false;
    int code = -1;
    try {
        code = capture::Run(NameOf(kind), handlers).exitCode;
    } catch (const BoundReached&) {
        boundReached = true;
    }

    if (fileSize > kLargestStreamSize) {
        // Too large to measure: refused as a file that does not open.
        if (boundReached || code != 1 || messages != 1 || frames != 0)
            Finding("a file past 32-bit offsets was not refused", code);
        return 0;
    }
    if (messages != 0) Finding("a message box", messages);
    if (!boundReached && code != 0) Finding("unexpected exit code", code);
    if (boundReached && !repeated) Finding("a short file played on", g_frameCount);
    if (g_frameCount < 1 || (uint32_t)g_frameCount > bound) Finding("frames drawn", g_frameCount);
    // A frame drawn and not copied: the walk gave up on a failed copy.
    if (frames != g_frameCount) Finding("frames copied", frames);
    return 0;
}
