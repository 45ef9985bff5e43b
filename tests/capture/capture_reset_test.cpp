// The capture backend's Reset: a program that runs the player many times in
// one process (the fuzz target) sees each run as a process start would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "format/stream_layout.h"
#include "platform/capture/capture.h"
#include "process_reset.h"

namespace {

struct Played {
    capture::Result result;
    std::vector<uint32_t> frameTimes;
    std::vector<uint64_t> frameSums;  // a checksum of each frame's pixels
    int width = 0, height = 0;
};

class CaptureReset : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/capture-reset-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (auto& path : written) unlink(path.c_str());
        rmdir(dir.c_str());
    }

    // A stream of the kind's name holding `frames` records of varied bytes
    // after what the walk reads first.
    std::string Stream(StreamKind kind, int frames) {
        const StreamParams& p = ParamsOf(kind);
        std::string path = dir + "/" + p.names[0];
        std::ofstream out(path, std::ios::binary);
        size_t size = (size_t)p.firstReadBytes + (size_t)frames * p.recordSize;
        for (size_t i = 0; i < size; ++i) out.put((char)(i * 7 + i / 251));
        written.push_back(path);
        return path;
    }

    Played Play(const std::string& path) {
        ResetProcess();
        Played run;
        capture::Handlers handlers;
        handlers.frame = [&](const capture::Frame& f) {
            uint64_t sum = 0;
            for (int i = 0; i < f.width * f.height; ++i) sum = sum * 31 + f.pixels[i];
            run.frameTimes.push_back(f.timeMs);
            run.frameSums.push_back(sum);
            run.width = f.width;
            run.height = f.height;
        };
        handlers.message = [](const std::string& text, const std::string&) {
            ADD_FAILURE() << "message box: " << text;
        };
        run.result = capture::Run(path, handlers);
        return run;
    }

    std::string dir;
    std::vector<std::string> written;
};

TEST_F(CaptureReset, EveryRunAfterAResetPlaysAsTheFirstDid) {
    std::string lms = Stream(STREAM_LMS, 3);
    std::string opening = Stream(STREAM_OPENING, 2);

    Played first = Play(lms);
    // A different kind in between: its window size, clock and devices must
    // not carry over.
    Played between = Play(opening);
    Played again = Play(lms);

    EXPECT_EQ(first.result.exitCode, 0);
    EXPECT_EQ(first.result.frames, 3);
    EXPECT_EQ(first.width, kBandedWidth);
    EXPECT_EQ(first.height, kBandedHeight);
    EXPECT_EQ(first.result.sampleRate, ParamsOf(STREAM_LMS).sampleRate);

    EXPECT_EQ(between.result.exitCode, 0);
    EXPECT_EQ(between.result.frames, 2);
    EXPECT_EQ(between.width, kWideWidth);
    EXPECT_EQ(between.height, kWideHeight);
    EXPECT_EQ(between.result.sampleRate, ParamsOf(STREAM_OPENING).sampleRate);
    EXPECT_EQ(between.frameTimes.front(), 0u);

    EXPECT_EQ(again.result.exitCode, first.result.exitCode);
    EXPECT_EQ(again.result.endMs, first.result.endMs);
    EXPECT_EQ(again.result.frames, first.result.frames);
    EXPECT_EQ(again.frameTimes, first.frameTimes);
    EXPECT_EQ(again.frameSums, first.frameSums);
}

TEST_F(CaptureReset, WithoutAResetTheSecondRunIsRefused) {
    std::string opening = Stream(STREAM_OPENING, 1);
    Played first = Play(opening);
    ASSERT_EQ(first.result.frames, 1);
    capture::Handlers none;
    capture::Result second = capture::Run(opening, none);
    EXPECT_EQ(second.exitCode, -1);
    EXPECT_EQ(second.frames, 0);
}

}  // namespace
