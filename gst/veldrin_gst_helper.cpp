// veldrin-gst-helper MOVIE FROM_MS FROM_SAMPLE: the player itself plays the
// movie on the capture backend, as veldrin-tool export does, and its frames
// and sound go to standard output as gst/helper_protocol.h lays them out,
// from the frame shown at FROM_MS and the sample FROM_SAMPLE on.
//
// The GStreamer plugin runs one of these per pipeline and per seek: the
// player's state belongs to its process, so each pipeline gets a player of
// its own, a damaged movie can take down only its helper, and a seek or a
// stop ends a run at once by ending the process.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "export/soundtrack.h"
#include "format/stream_layout.h"
#include "format/stream_names.h"
#include "format/stream_walk.h"
#include "gst/helper_protocol.h"
#include "platform/capture/capture.h"

namespace {

using namespace gsthelper;

// The reader went away: the run is over.
struct Closed {};

void Put(const void* data, size_t length) {
    if (length != 0 && fwrite(data, 1, length, stdout) != length) throw Closed{};
}

template <class Head>
void PutRecord(Tag tag, const Head& head) {
    Put(&tag, 1);
    Put(&head, sizeof head);
}

void PutError(int exitCode, const std::string& text) {
    std::string shown = text.substr(0, kMaxErrorText);
    PutRecord(TAG_ERROR, ErrorHead{exitCode, (uint32_t)shown.size()});
    Put(shown.data(), shown.size());
}

bool ParseWhole(const char* text, uint64_t* value) {
    if (text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

// 0x00BBGGRR values as R, G, B bytes.
void ToRgb(const COLORREF* __restrict in, size_t count, uint8_t* __restrict out) {
    for (size_t i = 0; i < count; ++i) {
        COLORREF c = in[i];
        out[3 * i] = (uint8_t)c;
        out[3 * i + 1] = (uint8_t)(c >> 8);
        out[3 * i + 2] = (uint8_t)(c >> 16);
    }
}

// Longer than any frame is shown.
constexpr uint32_t kLongestFrameMs = 1000;

// The last frame copied, held until the next copy tells when it ends.
struct HeldFrame {
    bool present = false;
    FrameHead head{};
    std::vector<uint8_t> rgb;
};

int Run(const char* path, uint32_t fromMs, uint64_t fromSample) {
    int kind = StreamKindOfName(path);
    if (kind == kNoStreamKind) {
        PutError(1,
                 "not named like a movie (opn.stm, goodend.stm, badend.stm, live1.lms, "
                 "live2.lms)");
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        PutError(1, strerror(errno));
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        PutError(1, "not a movie file");
        return 0;
    }
    // A file past the player's offsets gets no header: the player refuses it
    // below, in its own words.
    if ((int64_t)st.st_size <= kLargestStreamSize) {
        StreamKind k = (StreamKind)kind;
        StreamLength length = LengthOfSize(k, (int64_t)st.st_size);
        bool lms = k == STREAM_LMS;
        PutRecord(TAG_HEADER,
                  Header{(uint32_t)kind, (uint32_t)(lms ? kBandedWidth : kWideWidth),
                         (uint32_t)(lms ? kBandedHeight : kWideHeight), ParamsOf(k).sampleRate,
                         (uint32_t)length.frames, length.endMs});
    }

    HeldFrame held;
    auto putHeld = [&](uint32_t endMs) {
        if (!held.present) return;
        held.present = false;
        held.head.endMs = endMs;
        // Gone before the time asked for.
        if (endMs <= fromMs) return;
        PutRecord(TAG_FRAME, held.head);
        Put(held.rgb.data(), held.rgb.size());
    };

    std::unique_ptr<Soundtrack> soundtrack;
    std::vector<int16_t> silence;
    uint64_t written = 0;  // samples given on by the soundtrack so far
    auto sink = [&](const int16_t* samples, size_t count) {
        uint64_t first = written;
        written += count;
        if (written <= fromSample) return;
        if (first < fromSample) {
            samples += fromSample - first;
            count -= (size_t)(fromSample - first);
            first = fromSample;
        }
        while (count > 0) {
            uint32_t n = count < kAudioRecordSamples ? (uint32_t)count : kAudioRecordSamples;
            PutRecord(TAG_AUDIO, AudioHead{first, n});
            Put(samples, (size_t)n * sizeof(int16_t));
            samples += n;
            count -= n;
            first += n;
        }
    };

    std::string message;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& f) {
        putHeld(f.timeMs);
        held.present = true;
        held.head = FrameHead{(uint32_t)f.index, f.timeMs, f.timeMs};
        // Well before the time asked for, the frame will be gone by then:
        // no frame lasts a second. Its pixels are not needed.
        if ((uint64_t)f.timeMs + kLongestFrameMs <= fromMs) return;
        held.rgb.resize((size_t)f.width * f.height * 3);
        ToRgb(f.pixels, (size_t)f.width * f.height, held.rgb.data());
    };
    handlers.sound = [&](const capture::Submission& s) {
        if (!soundtrack) soundtrack = std::make_unique<Soundtrack>(s.format->nSamplesPerSec, sink);
        // A buffer that ends before the sample asked for is never heard from
        // there on: its length matters, not its samples.
        size_t frameBytes = (size_t)std::max(1, s.format->wBitsPerSample / 8) *
                            std::max<int>(1, s.format->nChannels);
        size_t count = s.length / frameBytes;
        if (std::max(soundtrack->SampleAt(s.timeMs), written) + count <= fromSample) {
            silence.resize(count);
            soundtrack->Submit(s.timeMs, silence.data(), count);
            return;
        }
        std::vector<int16_t> samples =
            MonoSamples(s.bytes, s.length, s.format->wBitsPerSample, s.format->nChannels);
        soundtrack->Submit(s.timeMs, samples.data(), samples.size());
    };
    handlers.message = [&](const std::string& text, const std::string& caption) {
        message = MessageLine(text, caption);
    };

    capture::Result result = capture::Run(path, handlers);
    if (result.exitCode != 0) {
        PutError(result.exitCode, message.empty() ? "the player ended with exit code " +
                                                        std::to_string(result.exitCode)
                                                  : message);
        return 0;
    }
    if (result.frames == 0) {
        PutError(1, message.empty() ? "the player showed no frame" : message);
        return 0;
    }
    if (soundtrack) soundtrack->Finish(result.endMs);
    putHeld(result.endMs);
    PutRecord(TAG_END, EndHead{result.endMs});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t fromMs = 0, fromSample = 0;
    if (argc != 4 || !ParseWhole(argv[2], &fromMs) || fromMs > UINT32_MAX ||
        !ParseWhole(argv[3], &fromSample)) {
        fprintf(stderr, "usage: veldrin-gst-helper MOVIE FROM_MS FROM_SAMPLE\n");
        return 2;
    }
    // A reader that goes away ends the run through a failed write.
    signal(SIGPIPE, SIG_IGN);
    static char buffer[1 << 20];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    try {
        Run(argv[1], (uint32_t)fromMs, fromSample);
        if (fflush(stdout) != 0) return 1;
    } catch (const Closed&) {
        return 1;
    }
    // The plugin ends a helper at work at once; one that has said all it
    // has waits for the plugin to let go (its input ends), so that the end
    // of its process is never cut short.
    struct stat in;
    if (fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode)) {
        char byte;
        for (;;) {
            ssize_t n = read(STDIN_FILENO, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
    }
    return 0;
}
