// DrawFrame for a full-size, a small and an LMS frame into the frame
// surface as the player has it (a bitmap made for its window's context,
// selected into a memory context), and in the same run a plain decode of the
// same record into an RGBA array with no platform calls; the summary gives
// the ratio. A surface that was not made, or a frame that does not come out
// as the plain decode has it, fails the benchmark instead of timing a path
// the player never takes.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake.h"
#include "playback/playback.h"
#include "process_reset.h"
#include "shell/shell.h"
#include "video/video.h"

namespace {

struct FrameKind {
    const char* name;
    StreamKind kind;
    int frameCount;  // g_frameCount and g_fullFrameLimit for the call
    int limit;
    int paletteBytes;
    int tileBytes;
    int width, height;
    bool banded;
};

const FrameKind kFrames[] = {
    {"full-size", STREAM_OPENING, 0, 1024, kPaletteBlockSize, kWideTileBlockSize, kWideWidth,
     kWideHeight, false},
    {"small", STREAM_ENDING, 579, 579, kPaletteBlockSize, kSmallTileBlockSize, kSmallWidth,
     kSmallHeight, false},
    {"lms", STREAM_LMS, 0, 5000, 0, kBandedTileBlockSize, kBandedWidth, kBandedHeight, true},
};

// A record of noise: every nibble value and colour occurs.
std::vector<uint8_t> MakeRecord(const FrameKind& f) {
    std::vector<uint8_t> bytes((size_t)(f.paletteBytes + f.tileBytes));
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = (uint8_t)(state >> 16);
    }
    return bytes;
}

// The straightforward decoder: palette, then every tile's pixels stored
// into a 320 x 240 RGBA array.
void PlainDecode(const FrameKind& f, const uint8_t* record, uint32_t* rgba) {
    uint32_t palette[16];
    palette[0] = 0xFF000000u;
    for (int i = 1; i < 16; ++i) {
        if (f.banded) {
            palette[i] = 0xFF000000u | (uint32_t)i * 0x101010u;
        } else {
            uint32_t blue = (record[2 * i] & 0x0Fu) * 15, green = (record[2 * i + 1] >> 4) * 15u,
                     red = (record[2 * i + 1] & 0x0Fu) * 15;
            palette[i] = 0xFF000000u | blue << 16 | green << 8 | red;
        }
    }
    const uint8_t* cursor = record + f.paletteBytes;
    int tilesPerRow = f.width / kTileSide;
    int tileCount = f.tileBytes / kTileBytes;
    for (int n = 0; n < tileCount; ++n) {
        int left, top;
        if (f.banded) {
            left = kTileSide * (n % 64 / 4);
            top = kBandHeight * (n / 64) + kTileSide * (n % 4);
        } else {
            left = kTileSide * (n % tilesPerRow);
            top = kTileSide * (n / tilesPerRow);
        }
        for (int r = 0; r < kTileSide; ++r) {
            uint32_t* row = rgba + (top + r) * kSurfaceWidth + left;
            for (int k = 0; k < kTileSide / 2; ++k) {
                uint8_t b = *cursor++;
                row[2 * k] = palette[b >> 4];
                row[2 * k + 1] = palette[b & 0x0F];
            }
        }
    }
}

LRESULT CALLBACK BenchWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The player's window, its context and the frame surface made from it, as
// the shell and the playback thread make them; null when any step fails.
HDC PlayerSurface() {
    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = BenchWndProc;
    wndClass.lpszClassName = "bench";
    if (RegisterClassA(&wndClass) == 0) return nullptr;
    HWND window = CreateWindowExA(0, "bench", "bench", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 400,
                                  300, nullptr, nullptr, nullptr, nullptr);
    if (!window) return nullptr;
    ShowWindow(window, SW_SHOWNORMAL);
    g_windowDC = GetDC(window);
    if (!g_windowDC) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(g_windowDC, kSurfaceWidth, kSurfaceHeight);
    HDC surface = CreateCompatibleDC(g_windowDC);
    if (!bitmap || !surface || SelectObject(surface, bitmap) == nullptr) return nullptr;
    return surface;
}

// Whether the surface holds the frame as the plain decoder draws it.
bool DrawnAsPlain(const FrameKind& f, HDC surface) {
    if (surface->width < f.width || surface->height < f.height) return false;
    std::vector<uint8_t> record = MakeRecord(f);
    std::vector<uint32_t> rgba((size_t)kSurfaceWidth * kSurfaceHeight);
    PlainDecode(f, record.data(), rgba.data());
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            uint32_t want = rgba[(size_t)y * kSurfaceWidth + x] & 0x00FFFFFF;
            if (surface->pixels[y * surface->stride + x] != want) return false;
        }
    }
    return true;
}

void BM_DrawFrame(benchmark::State& state, const FrameKind* f) {
    ResetProcess();
    fake::ServeFile("movie", MakeRecord(*f));
    g_stream = _open("movie", _O_RDONLY | _O_BINARY);
    HDC surface = PlayerSurface();
    if (!surface) {
        state.SkipWithError("the frame surface could not be made as the player makes it");
        return;
    }
    g_fullFrameLimit = f->limit;
    for (auto _ : state) {
        // Back to the record; the double's logs kept from growing.
        _lseek(g_stream, 0, SEEK_SET);
        fake::reads.clear();
        fake::seeks.clear();
        fake::texts.clear();
        fake::calls.clear();
        g_frameCount = f->frameCount;
        DrawFrame(surface, f->kind);
        benchmark::ClobberMemory();
    }
    if (!DrawnAsPlain(*f, surface)) {
        state.SkipWithError("DrawFrame did not draw the frame into the surface");
        return;
    }
    state.counters["pixels"] = f->width * f->height;
}

void BM_PlainDecode(benchmark::State& state, const FrameKind* f) {
    std::vector<uint8_t> record = MakeRecord(*f);
    std::vector<uint32_t> rgba((size_t)kSurfaceWidth * kSurfaceHeight);
    for (auto _ : state) {
        PlainDecode(*f, record.data(), rgba.data());
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = f->width * f->height;
}

// The console report, then a summary per frame kind: each repetition's time
// per frame, min / median / max, for DrawFrame and for the plain decode, and
// their ratio. The repetitions of the two are interleaved, so that both see
// the same load on a shared machine.
class Summary : public benchmark::ConsoleReporter {
public:
    Summary() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // Repetitions are shown by their aggregates alone; the summary
        // still sees every one.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            nsPerFrame[run.run_name.function_name].push_back(ns);
        }
    }

    bool failed = false;

    void PrintSummary() {
        printf("\nns per frame, min / median / max of the repetitions:\n%-10s %26s %26s %14s\n",
               "frame", "DrawFrame", "plain decode", "ratio min/med");
        for (const FrameKind& f : kFrames) {
            auto draw = nsPerFrame.find(std::string("DrawFrame/") + f.name);
            auto plain = nsPerFrame.find(std::string("PlainDecode/") + f.name);
            if (draw == nsPerFrame.end() || plain == nsPerFrame.end()) continue;
            Spread d = SpreadOf(draw->second), p = SpreadOf(plain->second);
            printf("%-10s %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f %6.2fx %5.2fx\n", f.name, d.min,
                   d.median, d.max, p.min, p.median, p.max, d.min / p.min, d.median / p.median);
        }
        printf(
            "(goal for each kind: within 1.5x the plain decode; the small frame's \"INTER\"\n"
            " goes to the double's recorder, see bench_text)\n");
    }

private:
    struct Spread {
        double min, median, max;
    };

    static Spread SpreadOf(std::vector<double> ns) {
        std::sort(ns.begin(), ns.end());
        size_t n = ns.size();
        double median = n % 2 ? ns[n / 2] : (ns[n / 2 - 1] + ns[n / 2]) / 2;
        return {ns.front(), median, ns.back()};
    }

    std::map<std::string, std::vector<double>> nsPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
    for (const FrameKind& f : kFrames) {
        benchmark::RegisterBenchmark((std::string("DrawFrame/") + f.name).c_str(), BM_DrawFrame,
                                     &f);
        benchmark::RegisterBenchmark((std::string("PlainDecode/") + f.name).c_str(), BM_PlainDecode,
                                     &f);
    }
    // Unless told otherwise, many short repetitions, DrawFrame's and the
    // plain decode's in random order among each other.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (char* a : args)
        repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    char repetitions[] = "--benchmark_repetitions=20";
    char minTime[] = "--benchmark_min_time=0.05";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(minTime);
        args.push_back(interleave);
    }
    argc = (int)args.size();
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.PrintSummary();
    benchmark::Shutdown();
    return summary.failed ? 1 : 0;
}
