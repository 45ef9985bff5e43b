/*
 * Follows sound from raw stream bytes to what the wave device is given. OpenSound checks the
 * format, opens the device and prepares one header; QueueSoundChunk converts raw bytes into one of
 * two PCM buffers and then submits one; SubmitSoundBuffer submits without converting. g_fillToggle
 * and g_submitToggle choose the buffers and have to be brought into step by the start-up sequence.
 * The tests compare the fake device's recorded calls and submitted bytes with a model kept
 * alongside. Buffers and toggles are globals, so the fixture starts from FreshProcess.
 */
#include "sound/sound.h"

#include <gtest/gtest.h>
#include <string.h>

#include <optional>

#include "platform/fake/fake_wave.h"
#include "shell/shell.h"
#include "support.h"

namespace {

// What a raw byte should sound as: its signed magnitude, times 256.
int16_t SampleOf(BYTE raw) {
    // Bit 7 is the sign and the low seven bits are the magnitude: 0x81 gives -1 x 256 = -256, and
    // 0x80 is a negative zero that gives 0.
    int value = raw & 0x7F;
    return (int16_t)(((raw & 0x80) ? -value : value) * 256);
}

int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
    // Samples are little-endian: the bytes 0x00 0x81 make 0x8100, which is -32512 as a signed
    // value.
    return (int16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// A chunk that runs through every byte value, different for each seed.
std::vector<BYTE> Chunk(uint32_t count, int seed) {
    std::vector<BYTE> raw(count);
    // The factor 7 is odd, so the low byte walks through all 256 values. Without i / 251 the
    // pattern would repeat every 256 bytes, and a block copied to the wrong place could go
    // unnoticed.
    for (uint32_t i = 0; i < count; i++) raw[i] = (BYTE)(i * 7 + seed * 53 + i / 251);
    return raw;
}

// Queues a chunk from its own bytes (it may be longer than g_rawAudio).
void Queue(const std::vector<BYTE>& raw) { QueueSoundChunk(raw.data(), (DWORD)raw.size()); }

// The playback thread's start-up order, with the first chunk's raw bytes.
void StartUp(StreamKind kind, const std::vector<BYTE>& first) {
    OpenSound(kind);
    // The first chunk must fit in g_rawAudio. It may be longer than kFirstChunkSamples, as with
    // 32784 bytes, but the bytes past that count are not queued.
    memcpy(g_rawAudio, first.data(), first.size());
    memset(g_pcmBufferB, 0, 65536);
    QueueSoundChunk(g_rawAudio, kFirstChunkSamples);
    // The queue call above converts into B but submits A, which is still silent. This extra
    // submission plays B and brings the toggles into step, so that each later Queue submits the
    // buffer it has just filled.
    SubmitSoundBuffer();
}

// Runs the steps; the exit code they end the process with, or none.
template <typename F>
std::optional<int> ExitOf(F steps) {
    // The fake's ExitProcess throws instead of ending the test program, so the exit code can be
    // caught here and the recorded state examined afterwards.
    try {
        steps();
    } catch (const fake::ProcessExit& e) {
        return e.code;
    }
    return std::nullopt;
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        FreshProcess();
        // OpenSound hands this window to the device as its callback target; a non-null value lets
        // the format test tell it from a missing one.
        g_mainWindow = (HWND)(UINT_PTR)0x1234;
    }
};

struct ConversionCase {
    BYTE raw;
    BYTE high;
    int16_t sample;
};

TEST_F(Sound, SignAndMagnitudeGoesIntoTheHighByteAlone) {
    // The high byte is the signed value in two's complement: raw 0xFF is -127, stored as 0x81,
    // which makes the sample -127 x 256 = -32512. Both zeros, 0x00 and 0x80, are covered.
    const ConversionCase cases[] = {
        {0x00, 0x00, 0},     {0x01, 0x01, 256},    {0x7F, 0x7F, 32512}, {0x80, 0x00, 0},
        {0x81, 0xFF, -256},  {0xFF, 0x81, -32512}, {0x40, 0x40, 16384}, {0xC0, 0xC0, -16384},
        {0x3F, 0x3F, 16128}, {0xBF, 0xC1, -16128},
    };
    const int n = sizeof cases / sizeof cases[0];
    OpenSound(STREAM_OPENING);
    // Low bytes that are already there stay as they are.
    memset(g_pcmBufferB, 0x55, sizeof g_pcmBufferB);
    for (int i = 0; i < n; i++) g_rawAudio[i] = cases[i].raw;
    QueueSoundChunk(g_rawAudio, n);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(testing::Message() << "raw 0x" << std::hex << (int)cases[i].raw);
        EXPECT_EQ(g_pcmBufferB[2 * i], 0x55);
        EXPECT_EQ(g_pcmBufferB[2 * i + 1], cases[i].high);
        EXPECT_EQ(SampleOf(cases[i].raw), cases[i].sample);
    }
    EXPECT_EQ(g_pcmBufferB[2 * n + 1], 0x55) << "nothing beyond the count is written";

    // With the zero start the device hears value x 256.
    FreshProcess();
    for (int i = 0; i < n; i++) g_rawAudio[i] = cases[i].raw;
    OpenSound(STREAM_OPENING);
    QueueSoundChunk(g_rawAudio, n);
    SubmitSoundBuffer();
    // Submission 0 is buffer A, sent by the queue call itself; the converted bytes went into B, so
    // they are found in submission 1.
    ASSERT_EQ(fake::submissions.size(), 2u);
    for (int i = 0; i < n; i++) EXPECT_EQ(SampleAt(fake::submissions[1].bytes, i), cases[i].sample);
}

// What each buffer should hold, kept by the test alongside the player.
struct BufferModel {
    std::vector<int16_t> a = std::vector<int16_t>(65536), b = std::vector<int16_t>(65536);
    // Overwrites only the first raw.size() samples. What an earlier, longer chunk left behind
    // stays, just as the player's buffers must keep it.
    void Convert(std::vector<int16_t>& into, const std::vector<BYTE>& raw) {
        for (size_t i = 0; i < raw.size(); i++) into[i] = SampleOf(raw[i]);
    }
};

void ExpectHeard(const fake::WaveSubmission& s, const BYTE* buffer,
                 const std::vector<int16_t>& model) {
    EXPECT_EQ(s.buffer, (const void*)buffer);
    // A submission covers 65535 samples of two bytes, whatever the length of the chunk converted
    // before it.
    EXPECT_EQ(s.length, 131070u);
    ASSERT_EQ(s.bytes.size(), 131070u);
    for (size_t i = 0; i < 65535; i++) {
        if (SampleAt(s.bytes, i) != model[i]) {
            ADD_FAILURE() << "sample " << i << " is " << SampleAt(s.bytes, i) << ", expected "
                          << model[i];
            // Stops at the first wrong sample, since one misplaced chunk could otherwise report
            // thousands of failures.
            return;
        }
    }
}

TEST_F(Sound, EachChunkIsHeardFromTheBufferItWasConvertedInto) {
    BufferModel model;
    auto first = Chunk(32784, 0);
    OpenSound(STREAM_ENDING);
    ASSERT_TRUE(fake::submissions.empty()) << "nothing plays after the open";
    memcpy(g_rawAudio, first.data(), first.size());
    memset(g_pcmBufferB, 0, 65536);

    QueueSoundChunk(g_rawAudio, kFirstChunkSamples);
    // The raw buffer holds 32784 bytes, but the model takes the 32768 that were queued.
    model.Convert(model.b, std::vector<BYTE>(first.begin(), first.begin() + 32768));
    ASSERT_EQ(fake::submissions.size(), 1u);
    ExpectHeard(fake::submissions[0], g_pcmBufferA, model.a);  // all zero
    EXPECT_EQ(g_fillToggle, 1);
    EXPECT_EQ(g_submitToggle, 1);

    SubmitSoundBuffer();
    ASSERT_EQ(fake::submissions.size(), 2u);
    ExpectHeard(fake::submissions[1], g_pcmBufferB, model.b);
    EXPECT_EQ(g_fillToggle, 1);
    EXPECT_EQ(g_submitToggle, 0);

    // Later chunks alternate A, B, A, ... and each is heard where it went.
    const uint32_t counts[] = {32768, 32784, 22528, 32768, 65536};
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(testing::Message() << "chunk k = " << k);
        auto raw = Chunk(counts[k - 1], k);
        // Toggle values tell the same story: after a chunk into A the fill toggle is 0 and the
        // submit toggle 1, after one into B the reverse.
        bool intoA = k % 2 == 1;
        Queue(raw);
        model.Convert(intoA ? model.a : model.b, raw);
        ASSERT_EQ(fake::submissions.size(), 2u + k);
        ExpectHeard(fake::submissions.back(), intoA ? g_pcmBufferA : g_pcmBufferB,
                    intoA ? model.a : model.b);
        EXPECT_EQ(g_fillToggle, intoA ? 0 : 1);
        EXPECT_EQ(g_submitToggle, intoA ? 1 : 0);
    }
}

TEST_F(Sound, EverySubmissionResetsBeforeTouchingTheHeader) {
    StartUp(STREAM_OPENING, Chunk(32768, 1));
    Queue(Chunk(32768, 2));
    using V = std::vector<std::string>;
    const V submit = {"reset", "unprepare", "prepare", "write"};
    V expected = {"query", "open", "prepare"};
    // Three rounds are expected: two submissions from StartUp and one from the Queue after it. The
    // single prepare before them belongs to OpenSound.
    for (int i = 0; i < 3; i++) expected.insert(expected.end(), submit.begin(), submit.end());
    EXPECT_EQ(fake::WaveOps(), expected);

    const BYTE* heard[] = {g_pcmBufferA, g_pcmBufferB, g_pcmBufferA};
    int submission = 0;
    // The headerSeen field holds the header as it was at the time of the call. All submissions
    // reuse one header, so reading g_waveHeader now would show just its last state.
    for (auto& c : fake::waveCalls) {
        if (c.op == "query" || c.op == "open") continue;
        EXPECT_EQ(c.waveOut, fake::kFakeWaveOut) << c.op;
        if (c.op == "reset") {
            // The header still points where the device was playing.
            if (submission == 0) {
                EXPECT_EQ(c.header, nullptr);
            } else {
                EXPECT_EQ(c.header, g_waveHeader);
                EXPECT_EQ(c.headerSeen.lpData, (LPSTR)heard[submission - 1]);
            }
            continue;
        }
        EXPECT_EQ(c.header, g_waveHeader) << c.op;
        EXPECT_EQ(c.headerSize, sizeof(WAVEHDR)) << c.op;
        EXPECT_EQ(c.headerSeen.dwBufferLength, 131070u) << c.op;
        EXPECT_EQ(c.headerSeen.dwLoops, 0u) << c.op;
        // Counted at the write, so a reset is compared with the buffer of the submission before
        // its own.
        if (c.op == "write") submission++;
    }
    EXPECT_EQ(submission, 3);
}

TEST_F(Sound, CountZeroConvertsNothingButStillRestartsTheDevice) {
    StartUp(STREAM_LMS, Chunk(32768, 0));
    BufferModel model;
    auto a1 = Chunk(22528, 1);
    Queue(a1);  // into A
    model.Convert(model.a, a1);
    Queue(Chunk(22528, 2));  // into B
    ASSERT_EQ(g_fillToggle, 1);
    size_t before = fake::submissions.size();

    // Fills the raw bytes with a loud value: if anything were converted despite the zero count,
    // 32512 would show up in A.
    memset(g_rawAudio, 0x7F, sizeof g_rawAudio);
    QueueSoundChunk(g_rawAudio, 0);
    // Both toggles move on even for an empty chunk; otherwise the next chunk would go into the
    // wrong buffer.
    EXPECT_EQ(g_fillToggle, 0);
    EXPECT_EQ(g_submitToggle, 1);
    ASSERT_EQ(fake::submissions.size(), before + 1);
    // A plays again with what it held.
    ExpectHeard(fake::submissions.back(), g_pcmBufferA, model.a);
}

TEST_F(Sound, AShorterChunkLeavesTheTailOfALongerOne) {
    StartUp(STREAM_ENDING, Chunk(32784, 0));
    BufferModel model;
    auto longer = Chunk(32784, 1);
    Queue(longer);  // into A
    model.Convert(model.a, longer);
    Queue(Chunk(32784, 2));  // into B
    auto shorter = Chunk(32768, 3);
    Queue(shorter);  // into A again
    model.Convert(model.a, shorter);

    const auto& heard = fake::submissions.back();
    ExpectHeard(heard, g_pcmBufferA, model.a);
    // Spelled out: the new chunk, the old tail, then zeros.
    EXPECT_EQ(SampleAt(heard.bytes, 32767), SampleOf(shorter[32767]));
    for (int i = 32768; i < 32784; i++) EXPECT_EQ(SampleAt(heard.bytes, i), SampleOf(longer[i]));
    // Guards the loop above: at this place chunks 1 and 3 differ, so a tail taken from the newer
    // data could not pass for the old one.
    EXPECT_NE(SampleOf(longer[32770]), SampleOf(Chunk(32784, 3)[32770]));
    EXPECT_EQ(SampleAt(heard.bytes, 32784), 0);
    EXPECT_EQ(SampleAt(heard.bytes, 65534), 0);
}

struct FailureCase {
    const char* op;  // the wave-out call made to fail, or "alloc"
    // Counts from zero over the whole run. Prepare 0 is the one in OpenSound, so prepare 1 belongs
    // to the first submission; prepare 4, unprepare 3 and write 3 all fall in the fourth, after
    // three were accepted.
    int occurrence;
    const char* text;
    size_t submissionsBefore;  // accepted before the failure
};

class SoundFailure : public Sound, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoundFailure, ShowsItsOwnMessageWithoutCaptionAndExitsMinusOne) {
    const FailureCase& f = GetParam();
    if (std::string(f.op) == "alloc")
        failNextAlloc = true;
    else
        fake::FailWave(f.op, f.occurrence);
    int submitToggleBefore = -1;
    auto code = ExitOf([&] {
        StartUp(STREAM_OPENING, Chunk(32768, 0));
        for (int k = 1; k <= 3; k++) {
            // Taken before each Queue, so when the exit is thrown it still holds the value from
            // just before the failing submission.
            submitToggleBefore = g_submitToggle;
            Queue(Chunk(32768, k));
        }
    });
    ASSERT_TRUE(code.has_value()) << "the process went on";
    EXPECT_EQ(*code, -1);
    ASSERT_EQ(fake::messageBoxes.size(), 1u);
    EXPECT_EQ(fake::messageBoxes[0].text, f.text);
    EXPECT_EQ(fake::messageBoxes[0].caption, "");
    EXPECT_EQ(fake::messageBoxes[0].owner, nullptr);
    EXPECT_EQ(fake::messageBoxes[0].type, (UINT)MB_OK);
    // Nothing is tried after the failing step.
    ASSERT_GE(fake::calls.size(), 2u);
    EXPECT_EQ(fake::calls[fake::calls.size() - 2], "MessageBoxA");
    EXPECT_EQ(fake::calls.back(), "ExitProcess");
    EXPECT_EQ(fake::submissions.size(), f.submissionsBefore);
    if (std::string(f.op) == "alloc") {
        // The header memory is requested before the device is even queried, so this failure leaves
        // no wave call behind.
        EXPECT_TRUE(fake::waveCalls.empty());
    }
    // A submission that fails does not flip the toggle.
    if (f.submissionsBefore >= 2) {
        EXPECT_EQ(g_submitToggle, submitToggleBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SoundFailure,
    ::testing::Values(FailureCase{"alloc", 0, "SOUND INIT FAILED:MEMORY ALLOC", 0},
                      FailureCase{"query", 0, "SOUND INIT FAILED:QUERY", 0},
                      FailureCase{"open", 0, "SOUND INIT FAILED:INIT", 0},
                      FailureCase{"prepare", 0, "SOUND INIT FAILED:HEADER", 0},
                      FailureCase{"unprepare", 0, "SOUND INIT FAILED:UN PREPARE", 0},
                      FailureCase{"prepare", 1, "SOUND INIT FAILED:PREPARE", 0},
                      FailureCase{"write", 0, "Failed when outputing Sound", 0},
                      FailureCase{"unprepare", 3, "SOUND INIT FAILED:UN PREPARE", 3},
                      FailureCase{"prepare", 4, "SOUND INIT FAILED:PREPARE", 3},
                      FailureCase{"write", 3, "Failed when outputing Sound", 3}));

TEST_F(Sound, AFailingResetChangesNothing) {
    auto run = [] {
        StartUp(STREAM_OPENING, Chunk(32768, 0));
        for (int k = 1; k <= 3; k++) Queue(Chunk(32768, k));
    };
    run();
    // Copied before the reset below, as the second run must be compared with this one.
    auto normal = fake::submissions;
    int fill = g_fillToggle, submit = g_submitToggle;

    FreshProcess();
    // FreshProcess puts the globals back to their start values, so the window set by the fixture
    // has to be set again.
    g_mainWindow = (HWND)(UINT_PTR)0x1234;
    fake::FailWave("reset", 0, true, MMSYSERR_INVALHANDLE);
    EXPECT_FALSE(ExitOf(run).has_value());
    EXPECT_TRUE(fake::messageBoxes.empty());
    EXPECT_EQ(g_fillToggle, fill);
    EXPECT_EQ(g_submitToggle, submit);
    ASSERT_EQ(fake::submissions.size(), normal.size());
    for (size_t i = 0; i < normal.size(); i++) {
        EXPECT_EQ(fake::submissions[i].buffer, normal[i].buffer);
        EXPECT_EQ(fake::submissions[i].length, normal[i].length);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two vectors of 131070
        // bytes.
        EXPECT_TRUE(fake::submissions[i].bytes == normal[i].bytes) << "submission " << i;
    }
    for (auto& c : fake::waveCalls) {
        if (c.op == "reset") {
            EXPECT_EQ(c.result, (MMRESULT)MMSYSERR_INVALHANDLE);
        }
    }
}

class SoundFormat : public Sound, public ::testing::WithParamInterface<StreamKind> {};

TEST_P(SoundFormat, MonoSixteenBitAtTheKindsRate) {
    StreamKind kind = GetParam();
    DWORD rate = kind == STREAM_LMS ? 11000 : 32000;
    OpenSound(kind);
    ASSERT_EQ(fake::WaveOps(), (std::vector<std::string>{"query", "open", "prepare"}));
    // Query and open must describe the same format, so one set of checks runs over both. One mono
    // sample is two bytes: 11000 samples a second make 22000 bytes, 32000 make 64000.
    for (int i = 0; i < 2; i++) {
        const fake::WaveCall& c = fake::waveCalls[i];
        SCOPED_TRACE(c.op);
        EXPECT_EQ(c.deviceId, WAVE_MAPPER);
        EXPECT_EQ(c.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(c.format.nChannels, 1);
        EXPECT_EQ(c.format.nSamplesPerSec, rate);
        EXPECT_EQ(c.format.nAvgBytesPerSec, rate * 2);
        EXPECT_EQ(c.format.nBlockAlign, 2);
        EXPECT_EQ(c.format.wBitsPerSample, 16);
        EXPECT_EQ(c.format.cbSize, 0);
        EXPECT_EQ(c.instance, 0u);
    }
    // The query names no callback, because nothing is opened by it; the real open directs the
    // device's messages to the main window.
    EXPECT_EQ(fake::waveCalls[0].callback, 0u);
    EXPECT_EQ(fake::waveCalls[0].flags, (DWORD)WAVE_FORMAT_QUERY);
    EXPECT_EQ(fake::waveCalls[1].callback, (DWORD_PTR)g_mainWindow);
    EXPECT_EQ(fake::waveCalls[1].flags, (DWORD)CALLBACK_WINDOW);
    EXPECT_EQ(g_waveOut, fake::kFakeWaveOut);

    // The header is prepared on B and nothing is written yet.
    const fake::WaveCall& prepare = fake::waveCalls[2];
    EXPECT_EQ(prepare.header, g_waveHeader);
    EXPECT_EQ(prepare.headerSize, sizeof(WAVEHDR));
    EXPECT_EQ(prepare.headerSeen.lpData, (LPSTR)g_pcmBufferB);
    EXPECT_EQ(prepare.headerSeen.dwBufferLength, 131070u);
    EXPECT_EQ(prepare.headerSeen.dwFlags, 0u);
    EXPECT_EQ(prepare.headerSeen.dwLoops, 0u);
    EXPECT_TRUE(fake::submissions.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoundFormat,
                         ::testing::Values(STREAM_OPENING, STREAM_ENDING, STREAM_LMS));

}  // namespace
