// veldrin-tool picture: what the player shows for a frame, of a sample by
// its kind, or of a movie (a file, or IMAGE//PATH) from the player itself on
// the capture backend.
#include <limits.h>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "common/interrupt.h"
#include "export/movie_input.h"
#include "writer/sample_movie.h"

namespace {

std::string Ppm(const std::vector<Rgb>& screen, int width, int height) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.reserve(ppm.size() + screen.size() * 3);
    for (const Rgb& pixel : screen) ppm += {(char)pixel.r, (char)pixel.g, (char)pixel.b};
    return ppm;
}

void WritePpm(const std::string& out, const std::string& ppm) {
    NameSubject(out, [&] {
        WriteFileWhole(out, [&](WholeFile& file) { file.Write(ppm.data(), ppm.size()); });
    });
}

std::string SamplePpm(StreamKind kind, const std::string& frameWord) {
    long frame = 0;
    if (!ParseNumber(frameWord, 0, kSampleMaxFrame, &frame) || !FramesFit(kind, frame + 1)) {
        Fail(frameWord, "not a frame number of a sample of this kind");
    }
    int width, height;
    std::vector<Rgb> screen = SampleScreen(kind, static_cast<int>(frame), &width, &height);
    return Ppm(screen, width, height);
}

// Plays the movie up to the frame and takes the client area as that copy
// left it.
std::string MoviePpm(const std::string& file, const std::string& kindOverride,
                     const std::string& frameWord, const std::string& out) {
    long frame = 0;
    if (!ParseNumber(frameWord, 0, INT_MAX, &frame)) Fail(frameWord, "not a frame number");
    // A signal from here on stops the run, so that a movie copied out of an
    // image does not stay behind.
    CatchInterrupts();
    MovieInput input;
    NameSubject(file, [&] { OpenMovieInput(file, kindOverride, &input); });
    // Asked before the player runs rather than after it.
    NameSubject(out, [&] { ClaimOutput(out); });

    struct Shown {};
    std::vector<Rgb> screen;
    int width = 0, height = 0;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& f) {
        // The player holds the movie open by now.
        CloseMovieInput(&input);
        StopIfInterrupted();
        if (f.index != frame) return;
        width = f.width;
        height = f.height;
        screen.resize((size_t)width * height);
        for (size_t i = 0; i < screen.size(); ++i) {
            COLORREF c = f.pixels[i];
            screen[i] = {(uint8_t)(c & 0xFF), (uint8_t)((c >> 8) & 0xFF),
                         (uint8_t)((c >> 16) & 0xFF)};
        }
        throw Shown{};
    };
    handlers.sound = [](const capture::Submission&) {};
    PlayerRun run;
    bool shown = false;
    NameSubject(file, [&] {
        try {
            run = RunPlayer(input, handlers);
        } catch (const Shown&) {
            shown = true;
        }
    });
    CloseMovieInput(&input);
    if (!shown) {
        CheckPlayerEnd(run, file);
        int frames = run.result.frames;
        Fail(file,
             "frame " + frameWord + " is past the movie's end: " +
                 (frames == 0 ? std::string("the player shows no frame")
                              : "the player shows frames 0 to " + std::to_string(frames - 1)));
    }
    return Ppm(screen, width, height);
}

int RunPicture(const std::vector<std::string>& args) {
    std::string kindOverride;
    bool kindGiven = false;
    std::vector<std::string> words = ParseArgs(args, {{"--kind", "--kind needs a kind",
                                                       [&](const std::string& v) {
                                                           kindOverride = v;
                                                           kindGiven = true;
                                                       }},
                                                      OverwriteYesOption(),
                                                      OverwriteNoOption()});
    if (words.size() != 3) UsageError("picture takes KIND or MOVIE, FRAME and OUT");
    const std::string& out = words[2];
    // A word that names a kind is a sample's kind; a movie file of such a
    // name is reached through a path ("./opn.stm").
    StreamKind kind;
    std::string ppm;
    if (ParseKind(words[0], &kind)) {
        if (kindGiven) UsageError("--kind: a sample's kind is its first word");
        ppm = SamplePpm(kind, words[1]);
    } else {
        ppm = MoviePpm(words[0], kindOverride, words[1], out);
    }
    WritePpm(out, ppm);
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(
    picture, "picture", "KIND|MOVIE FRAME OUT.ppm [--kind KIND] [-y | -n]",
    "write what the player shows once it has drawn a frame of a sample or a movie",
    "Writes the picture area (256 x 112, 128 x 128 for lms) as a binary PPM.\n"
    "\n"
    "KIND (opening, ending, lms or a movie's file name): frame FRAME of a sample\n"
    "of that kind, as veldrin-tool sample writes it: palette words shown as\n"
    "nibble x 15 per component, entry 0 black, the lms grey ramp 16 x index.\n"
    "A small frame of an ending stream leaves the rest of the area showing the\n"
    "last full-size frame.\n"
    "\n"
    "MOVIE, any other word: a movie file, or IMAGE//PATH for one inside a disc\n"
    "image. The player itself plays it on a windowless clock, as export does,\n"
    "and stops once it has shown frame FRAME (counted from 0); a frame past the\n"
    "movie's end is an error. A movie file named like a kind is given as a\n"
    "path: ./opn.stm.\n"
    "\n"
    "--kind KIND  opening, ending, lms or a movie's file name, for a MOVIE whose\n"
    "             name the player would not know\n"
    "\n"
    "An existing OUT is replaced with -y, kept with -n, and otherwise asked about\n"
    "on a terminal.\n",
    RunPicture);
