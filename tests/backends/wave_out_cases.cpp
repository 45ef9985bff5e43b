// The wave-out calls as every backend answers them: the same table of cases
// runs in one program per backend (fake, capture, sdl), so a backend whose
// hooks change an answer fails here. The answers are those of Windows.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

// Puts the backend back to a process start before each case; each program
// that runs the cases has one.
void FreshBackend();

namespace {

// Long enough that no device plays it through while a case runs: 65535
// samples at 1000 Hz.
constexpr DWORD kBufferBytes = 65535;

WAVEFORMATEX Format(DWORD rate = 1000, WORD channels = 1, WORD bits = 8) {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = (WORD)(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

struct BadFormat {
    const char* name;
    void (*spoil)(WAVEFORMATEX* f);
};

class BadFormats : public testing::TestWithParam<BadFormat> {};

TEST_P(BadFormats, AreRefusedAsABadFormatAndOpenNothing) {
    FreshBackend();
    WAVEFORMATEX f = Format();
    GetParam().spoil(&f);
    for (DWORD flags : {(DWORD)WAVE_FORMAT_QUERY, (DWORD)0}) {
        HWAVEOUT waveOut = (HWAVEOUT)(UINT_PTR)0x77;
        EXPECT_EQ(waveOutOpen(&waveOut, WAVE_MAPPER, &f, 0, 0, flags), (MMRESULT)WAVERR_BADFORMAT)
            << "flags " << flags;
        EXPECT_EQ(waveOut, (HWAVEOUT)(UINT_PTR)0x77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WaveOut, BadFormats,
    testing::Values(BadFormat{"NotPcm", [](WAVEFORMATEX* f) { f->wFormatTag = 3; }},
                    BadFormat{"NoChannels", [](WAVEFORMATEX* f) { f->nChannels = 0; }},
                    BadFormat{"TwelveBits", [](WAVEFORMATEX* f) { f->wBitsPerSample = 12; }},
                    BadFormat{"BlockAlignOff", [](WAVEFORMATEX* f) { f->nBlockAlign = 2; }},
                    BadFormat{"ByteRateOff", [](WAVEFORMATEX* f) { f->nAvgBytesPerSec += 1; }},
                    BadFormat{"RateTooLow", [](WAVEFORMATEX* f) { *f = Format(999); }}),
    [](const testing::TestParamInfo<BadFormat>& info) { return std::string(info.param.name); });

TEST(WaveOut, AQueryOpensNothingAndAnOpenGivesAHandle) {
    FreshBackend();
    WAVEFORMATEX f = Format();
    HWAVEOUT waveOut = nullptr;
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY),
              (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&waveOut, 7, &f, 0, 0, 0), (MMRESULT)MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOut, nullptr);
    EXPECT_EQ(waveOutOpen(&waveOut, WAVE_MAPPER, &f, 0, 0, 0), (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_NE(waveOut, nullptr);
}

class Header : public testing::Test {
protected:
    void SetUp() override {
        FreshBackend();
        WAVEFORMATEX f = Format();
        ASSERT_EQ(waveOutOpen(&waveOut, WAVE_MAPPER, &f, 0, 0, 0), (MMRESULT)MMSYSERR_NOERROR);
        header.lpData = (LPSTR)bytes.data();
        header.dwBufferLength = kBufferBytes;
    }
    void TearDown() override { waveOutReset(waveOut); }

    MMRESULT Prepare() { return waveOutPrepareHeader(waveOut, &header, sizeof header); }
    MMRESULT Unprepare() { return waveOutUnprepareHeader(waveOut, &header, sizeof header); }
    MMRESULT Write() { return waveOutWrite(waveOut, &header, sizeof header); }
    bool Queued() const { return (header.dwFlags & WHDR_INQUEUE) != 0; }

    HWAVEOUT waveOut = nullptr;
    std::vector<BYTE> bytes = std::vector<BYTE>(kBufferBytes, 0x80);
    WAVEHDR header = {};
};

TEST_F(Header, GoesThroughPreparedQueuedAndDone) {
    EXPECT_EQ(Write(), (MMRESULT)WAVERR_UNPREPARED);
    EXPECT_EQ(Prepare(), (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, (DWORD)WHDR_PREPARED);
    EXPECT_EQ(Write(), (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_PREPARED);
    // A backend that plays at once gives the header back done; any other
    // keeps it queued, and then it answers as a queued header does.
    if (Queued()) {
        EXPECT_FALSE(header.dwFlags & WHDR_DONE);
        EXPECT_EQ(Write(), (MMRESULT)WAVERR_STILLPLAYING);
        EXPECT_EQ(Prepare(), (MMRESULT)MMSYSERR_NOERROR);  // a no-op, even queued
        EXPECT_EQ(Unprepare(), (MMRESULT)WAVERR_STILLPLAYING);
        EXPECT_TRUE(Queued());
    } else {
        EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    }
    EXPECT_EQ(waveOutReset(waveOut), (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, (DWORD)(WHDR_PREPARED | WHDR_DONE));
    EXPECT_EQ(Unprepare(), (MMRESULT)MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, (DWORD)WHDR_DONE);
    EXPECT_EQ(Write(), (MMRESULT)WAVERR_UNPREPARED);
}

TEST_F(Header, CallsOnABadHandleOrHeaderFailAndChangeNothing) {
    HWAVEOUT unknown = (HWAVEOUT)(UINT_PTR)0x1;
    EXPECT_EQ(waveOutPrepareHeader(unknown, &header, sizeof header),
              (MMRESULT)MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(unknown, &header, sizeof header), (MMRESULT)MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutUnprepareHeader(unknown, &header, sizeof header),
              (MMRESULT)MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(unknown), (MMRESULT)MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPrepareHeader(waveOut, nullptr, sizeof header), (MMRESULT)MMSYSERR_ERROR);
    EXPECT_EQ(waveOutPrepareHeader(waveOut, &header, sizeof header - 1), (MMRESULT)MMSYSERR_ERROR);
    EXPECT_EQ(header.dwFlags, 0u);
}

}  // namespace
