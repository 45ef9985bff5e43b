// The page's exports: the player itself on the capture backend, as
// veldrin-tool export runs it, compiled to a WebAssembly module of its own
// that the page's export worker starts once for each movie it saves.
//
//   main(PATH, WHAT): plays PATH (already in the module's file system) to its
//   end on the virtual clock. WHAT "sound" writes the soundtrack, as the
//   export's .wav, into /export/soundtrack.wav; "movie" also hands every
//   frame to Module.onExportFrame(index, timeMs, rgbx, width, height) as it
//   is copied to the window. A message box goes to
//   Module.onExportMessage(text, caption). Returns the player's exit code
//   (-2 when the frame handler stopped it); at the end
//   Module.onExportEnd({code, endMs, frames, sampleRate, samples}) is called.
#include <emscripten.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "export/soundtrack.h"
#include "platform/capture/capture.h"

// JavaScript, which clang-format would break:
// clang-format off
// The frame handler may ask the player to wait (a promise: the encoder is
// behind); the player then gives the worker back until it is settled. A
// nonzero answer, or a promise that failed, stops the player.
EM_JS(int, PageExportFrame, (int index, uint32_t timeMs, const COLORREF* pixels, int width,
                              int height), {
    return Asyncify.handleSleep(function(wakeUp) {
        // 0x00BBGGRR in memory is R, G, B, 0: a VideoFrame's "RGBX".
        var later = Module.onExportFrame(index, timeMs >>> 0,
                                         HEAPU8.subarray(pixels, pixels + width * height * 4),
                                         width, height);
        if (later && later.then) {
            later.then(function() { wakeUp(0); }, function(e) { Module.exportStopped = e; wakeUp(1); });
        } else {
            wakeUp(later ? 1 : 0);
        }
    });
});

EM_JS(void, PageExportMessage, (const char* text, const char* caption), {
    if (Module.onExportMessage) Module.onExportMessage(UTF8ToString(text), UTF8ToString(caption));
});

EM_JS(void, PageExportEnd, (int code, uint32_t endMs, int frames, uint32_t rate, double samples), {
    Module.exportEnd = {code: code, endMs: endMs >>> 0, frames: frames, sampleRate: rate >>> 0,
                        samples: samples};
    if (Module.onExportEnd) Module.onExportEnd(Module.exportEnd);
});
// clang-format on

// Thrown from the frame handler when the page gives the export up.
struct Stopped {};

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: page_export PATH sound|movie\n");
        return 2;
    }
    bool frames = strcmp(argv[2], "movie") == 0;
    FILE* wav = fopen("/export/soundtrack.wav", "wb");
    if (!wav) {
        perror("/export/soundtrack.wav");
        return 2;
    }
    // The header waits for the count of samples; they follow it as heard.
    std::vector<uint8_t> placeholder(WavHeader(0, 0).size());
    fwrite(placeholder.data(), 1, placeholder.size(), wav);
    uint64_t written = 0;
    std::unique_ptr<Soundtrack> soundtrack;

    capture::Handlers handlers;
    handlers.sound = [&](const capture::Submission& s) {
        if (!soundtrack) {
            soundtrack = std::make_unique<Soundtrack>(s.format->nSamplesPerSec,
                                                      [&](const int16_t* p, size_t n) {
                                                          fwrite(p, sizeof *p, n, wav);
                                                          written += n;
                                                      });
        }
        std::vector<int16_t> samples =
            MonoSamples(s.bytes, s.length, s.format->wBitsPerSample, s.format->nChannels);
        soundtrack->Submit(s.timeMs, samples.data(), samples.size());
    };
    if (frames) {
        handlers.frame = [](const capture::Frame& f) {
            if (PageExportFrame(f.index, f.timeMs, f.pixels, f.width, f.height) != 0) {
                throw Stopped{};
            }
        };
    }
    handlers.message = [](const std::string& text, const std::string& caption) {
        PageExportMessage(text.c_str(), caption.c_str());
    };

    capture::Result result;
    try {
        result = capture::Run(argv[1], handlers);
    } catch (const Stopped&) {
        result = capture::Result{-2, 0, 0, 0};
    }
    uint32_t rate = soundtrack ? soundtrack->sampleRate() : 0;
    if (result.exitCode == 0 && soundtrack) soundtrack->Finish(result.endMs);
    std::vector<uint8_t> header = WavHeader(rate, written);
    fseek(wav, 0, SEEK_SET);
    fwrite(header.data(), 1, header.size(), wav);
    bool ok = fclose(wav) == 0;
    PageExportEnd(ok ? result.exitCode : -1, result.endMs, result.frames, rate, (double)written);
    return ok ? result.exitCode : -1;
}
