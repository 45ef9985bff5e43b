// libFuzzer target: arbitrary bytes as a stream of each kind, through the
// player's start-up, its walk (PlaybackThread) and DrawFrame on the recording
// double, with a clock that never waits and a bounded number of frames.
//
// Input: byte 0 picks the kind (value % 3) and how the rest makes the file
// ((value / 3) % 2):
//   0: the remaining bytes are the file;
//   1: bytes 1-3 give the file's size in units of 256 bytes (little-endian,
//      so up to 4 GiB, past the walk's 32-bit offsets), byte 4 the frame
//      bound, 2 to the power (value % 14), and the bytes after it repeat to
//      fill the file. This reaches the later sections of a stream from a
//      small input; the bound keeps most runs short, as every frame costs
//      its pixels.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/fake/fake.h"
#include "playback/playback.h"
#include "support.h"
#include "video/video.h"

namespace {

// The exit code the double ends a run with once the frame bound is reached.
constexpr int kBoundReached = 1000;
// A file given whole holds at most a few frames; this many means it played
// on past its end.
constexpr int kWholeFileFrames = 64;
constexpr int kBoundPowers = 14;  // up to 8192 frames: past every change of course
constexpr int64_t kSizeUnit = 256;

const char* NameOf(StreamKind kind) {
    return kind == STREAM_OPENING ? "opn.stm" : kind == STREAM_ENDING ? "goodend.stm" : "live2.lms";
}

[[noreturn]] void Finding(const char* what, long value) {
    fprintf(stderr, "fuzz_stream: %s (%ld)\n", what, value);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    StreamKind kind = (StreamKind)(data[0] % kStreamKindCount);
    bool repeated = (data[0] / kStreamKindCount) % 2 == 1;
    int bound = kWholeFileFrames;

    FreshProcess();
    if (repeated) {
        if (size < 5) return 0;
        int64_t units = data[1] | data[2] << 8 | data[3] << 16;
        bound = 1 << (data[4] % kBoundPowers);
        fake::ServeRepeatedFile(NameOf(kind), std::vector<uint8_t>(data + 5, data + size),
                                units * kSizeUnit);
    } else {
        fake::ServeFile(NameOf(kind), std::vector<uint8_t>(data + 1, data + size));
    }
    // Every wait ends at its first clock reading.
    fake::clockStepMs = 1000;
    fake::closeWhenIdle = false;
    fake::ExitAtGdiCall("BitBlt", bound, kBoundReached);

    int64_t fileSize = fake::FileAt(NameOf(kind))->repeatedSize;
    if (!repeated) fileSize = (int64_t)size - 1;
    int startCode = RunWinMain(NameOf(kind));
    if (fileSize > kLargestStreamSize) {
        // Too large to measure: refused as a file that does not open.
        if (startCode != 1 || fake::messageBoxes.size() != 1 || !fake::threads.empty())
            Finding("a file past 32-bit offsets was not refused", startCode);
        return 0;
    }
    if (startCode != 0) Finding("start-up failed", startCode);
    if (fake::threads.size() != 1) Finding("no playback thread", (long)fake::threads.size());
    int code = -1;
    try {
        fake::threads[0].start(fake::threads[0].param);
        Finding("the playback thread returned", g_frameCount);
    } catch (const fake::ProcessExit& e) {
        code = e.code;
    }

    if (!fake::messageBoxes.empty()) Finding("a message box", (long)fake::messageBoxes.size());
    if (code != 0 && code != kBoundReached) Finding("unexpected exit code", code);
    if (code == kBoundReached && !repeated) Finding("a short file played on", g_frameCount);
    if (g_frameCount < 1 || g_frameCount > bound) Finding("frames drawn", g_frameCount);
    for (const auto& r : fake::reads) {
        if (r.offset < 0 || r.delivered < 0 || (unsigned)r.delivered > r.count)
            Finding("a read out of the file", r.offset);
    }
    return 0;
}
