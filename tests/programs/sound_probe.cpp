// Plays generated chunks through the sound output and the SDL2 wave-out
// layer, for the end-to-end tests:
//   sound_probe play KIND FIRST_MS SECOND_MS
//     the start-up order with chunk 1, FIRST_MS of it later chunk 2, and the
//     end SECOND_MS after chunk 2 has played, both on the device's clock;
//     prints when each was written and what was posted
//   sound_probe latency KIND RESTARTS
//     restarts the device RESTARTS times at uneven moments and prints how
//     long each restart took to reach the device
// KIND is 0, 1 or 2. Chunk n holds the bytes of Generate(n) below.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/common/messages.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_wave.h"
#include "sound/sound.h"

// What the probe stands in for: the main window, and the parts of the
// platform layer other than wave-out that the sound output reaches.
static const HWND kProbeWindow = (HWND)(UINT_PTR)0x5eed;
static std::atomic<int> openPosted, donePosted, postedElsewhere;

void common::PostMessageTo(HWND window, UINT message, WPARAM, LPARAM) {
    if (window != kProbeWindow)
        postedElsewhere++;
    else if (message == MM_WOM_OPEN)
        openPosted++;
    else if (message == MM_WOM_DONE)
        donePosted++;
    else
        postedElsewhere++;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    printf("message \"%s\" caption \"%s\" owner %s type %u\n", text, caption,
           owner ? "set" : "none", type);
    return 1;
}

void SdlTraceWave(const WAVEHDR*) {}  // the probe keeps no record
void SdlTraceNote(DWORD, const char*) {}

void ExitProcess(UINT exitCode) {
    SDL_Quit();  // closes the device, so the disk driver's file is complete
    fflush(stdout);
    _exit((int)(exitCode & 0xFF));
}

// Raw sign-and-magnitude bytes, the same generator as the test's.
static void Generate(uint32_t seed, BYTE* raw, uint32_t count) {
    uint32_t state = seed;
    for (uint32_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        raw[i] = (BYTE)(state >> 16);
    }
}

static double Now() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

static void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The playback thread's start-up: chunk 1 becomes the first buffer heard.
static double StartUp(StreamKind kind) {
    OpenSound(kind);
    Generate(1, g_rawAudio, kFirstChunkSamples);
    memset(g_pcmBufferB, 0, 65536);
    QueueSoundChunk(g_rawAudio, kFirstChunkSamples);
    SubmitSoundBuffer();
    return Now();
}

// Waits until the device has taken `samples` more sample frames than it had
// at `from`: time on the device's own clock, which is what a recording holds
// however busy the machine is.
static void WaitDevice(Uint64 from, Uint64 samples) {
    while (SdlWavePlayed(g_waveOut) < from + samples) Sleep(0.001);
}

// Chunk 1 is cut FIRST_MS into it and chunk 2 plays whole, followed by
// SECOND_MS of silence: both measured on the device's clock.
static void Play(StreamKind kind, int firstMs, int secondMs) {
    double first = StartUp(kind);
    DWORD rate = ParamsOf(kind).sampleRate;
    Uint64 opened = SdlWavePlayed(g_waveOut);
    while (SdlWaveStartDelay(g_waveOut) < 0) Sleep(0.001);
    WaitDevice(opened, (Uint64)rate * (Uint64)firstMs / 1000);
    uint32_t count = (uint32_t)ParamsOf(kind).chunkBytes;
    Generate(2, g_rawAudio, count);
    double before = Now();
    Uint64 restart = SdlWavePlayed(g_waveOut);
    QueueSoundChunk(g_rawAudio, count);
    double second = (before + Now()) / 2;
    // The buffer goes on past the chunk with what it held before (silence
    // here) to its full length. One device period more than asked: the last
    // one taken may still be on its way to the driver when the device closes.
    Uint64 buffer = g_waveHeader->dwBufferLength / 2;
    WaitDevice(restart, buffer + (Uint64)rate * (Uint64)secondMs / 1000 +
                            (Uint64)SdlWaveDeviceSamples(rate));
    printf("rate %u\n", (unsigned)rate);
    printf("chunk2 %u\n", (unsigned)count);
    printf("between %.6f\n", second - first);
    printf("posted open %d done %d elsewhere %d\n", openPosted.load(), donePosted.load(),
           postedElsewhere.load());
}

static void Latency(StreamKind kind, int restarts) {
    StartUp(kind);
    uint32_t count = (uint32_t)ParamsOf(kind).chunkBytes;
    std::vector<double> delays;
    srand(7);
    for (int r = 0; r < restarts; r++) {
        // Uneven moments, so the restarts fall anywhere in a device period.
        Sleep((15 + rand() % 50) / 1000.0);
        Generate(10 + r, g_rawAudio, count);
        QueueSoundChunk(g_rawAudio, count);
        double delay = -1;
        for (int tries = 0; tries < 1000 && delay < 0; tries++) {
            Sleep(0.0005);
            delay = SdlWaveStartDelay(g_waveOut);
        }
        if (delay >= 0) delays.push_back(delay * 1000);
    }
    std::sort(delays.begin(), delays.end());
    DWORD rate = ParamsOf(kind).sampleRate;
    int samples = SdlWaveDeviceSamples(rate);
    if (delays.empty()) {
        printf("latency none of %d restarts reached the device\n", restarts);
        return;
    }
    double sum = 0;
    for (double d : delays) sum += d;
    printf(
        "latency at %u Hz, device buffer %d samples (%.1f ms): min %.2f ms, mean %.2f ms, "
        "median %.2f ms, max %.2f ms over %zu restarts\n",
        (unsigned)rate, samples, samples * 1000.0 / rate, delays.front(), sum / delays.size(),
        delays[delays.size() / 2], delays.back(), delays.size());
}

int main(int argc, char** argv) {
    bool play = argc == 5 && strcmp(argv[1], "play") == 0;
    bool latency = argc == 4 && strcmp(argv[1], "latency") == 0;
    if (!play && !latency) {
        fprintf(stderr, "usage: %s play KIND FIRST_MS SECOND_MS | latency KIND RESTARTS\n",
                argv[0]);
        return 2;
    }
    StreamKind kind = (StreamKind)atoi(argv[2]);
    g_mainWindow = kProbeWindow;
    if (play)
        Play(kind, atoi(argv[3]), atoi(argv[4]));
    else
        Latency(kind, atoi(argv[3]));
    ExitProcess(0);
}
