// Plays a movie file on the recording test double and writes out what the
// double saw, for the export tests to compare an export with:
//   fake_player MOVIE OUTDIR
// writes OUTDIR/frames.rgb (the window's client area after each copy to it,
// RGB, row by row, one frame after another), OUTDIR/sound.raw (the bytes of
// every buffer handed to the wave-out device, one after another) and
// OUTDIR/walk.txt:
//   size WIDTH HEIGHT
//   frames N
//   exit CODE
//   submission COPIES_BEFORE LENGTH    (one line per buffer, in order)
// The double's clock is not the player's time line; the tests compute that
// from the player's arithmetic.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/common/gdi_common.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_wave.h"
#include "playback/playback.h"
#include "process_reset.h"
#include "shell/shell.h"

namespace {

bool (*doubleHook)(const char*);
std::vector<uint8_t> frames;
int copies = 0;
// Buffers handed to the device before each copy.
std::vector<size_t> submittedBeforeCopy;
int width = 0, height = 0;

void TakeClientArea() {
    fake::Window* w = fake::ClientPixels(g_mainWindow);
    if (!w) return;
    width = w->clientWidth;
    height = w->clientHeight;
    for (COLORREF c : w->pixels) {
        frames.push_back((uint8_t)(c & 0xFF));
        frames.push_back((uint8_t)((c >> 8) & 0xFF));
        frames.push_back((uint8_t)((c >> 16) & 0xFF));
    }
}

// On entry to each copy the window still shows the frame before.
bool Hook(const char* operation) {
    if (std::string(operation) == "BitBlt") {
        if (copies > 0) TakeClientArea();
        submittedBeforeCopy.push_back(fake::submissions.size());
        ++copies;
    }
    return doubleHook(operation);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fake_player MOVIE OUTDIR\n");
        return 2;
    }
    std::string movie = argv[1];
    std::string out = argv[2];
    std::ifstream in(movie, std::ios::binary);
    if (!in) {
        fprintf(stderr, "fake_player: %s: cannot read\n", movie.c_str());
        return 1;
    }
    ResetProcess();
    fake::ServeFile(movie, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    fake::closeWhenIdle = false;
    doubleHook = common::gdiHook;
    common::gdiHook = Hook;

    std::vector<char> text(movie.begin(), movie.end());
    text.push_back('\0');
    int code;
    try {
        // The loop ends at once: the double's queue is empty.
        WinMain(GetModuleHandleA(nullptr), nullptr, text.data(), SW_SHOWDEFAULT);
        if (fake::threads.size() != 1) {
            fprintf(stderr, "fake_player: the player started no playback\n");
            return 1;
        }
        fake::threads[0].start(fake::threads[0].param);
        code = 0;  // the thread returned
    } catch (const fake::ProcessExit& e) {
        code = e.code;
    }
    if (copies > 0) TakeClientArea();

    std::ofstream rgb(out + "/frames.rgb", std::ios::binary);
    rgb.write((const char*)frames.data(), (std::streamsize)frames.size());
    std::ofstream sound(out + "/sound.raw", std::ios::binary);
    std::ofstream walk(out + "/walk.txt");
    walk << "size " << width << " " << height << "\n";
    walk << "frames " << copies << "\n";
    walk << "exit " << code << "\n";
    for (size_t j = 0; j < fake::submissions.size(); ++j) {
        const fake::WaveSubmission& s = fake::submissions[j];
        int before = 0;
        while (before < copies && submittedBeforeCopy[(size_t)before] <= j) ++before;
        walk << "submission " << before << " " << s.bytes.size() << "\n";
        sound.write((const char*)s.bytes.data(), (std::streamsize)s.bytes.size());
    }
    return rgb && sound && walk ? 0 : 1;
}
