// veldrin-tool sample: writes a sample movie of any length.
#include <math.h>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "writer/sample_movie.h"

namespace {

// A sample plays this long unless told otherwise.
constexpr double kDefaultSeconds = 10.0;

// Rounds to the nearest whole frame, so a quotient that falls just short of a whole number does
// not lose one: at 0.125 seconds a frame, 10 / 0.125 gives 80.
long DefaultFrames(StreamKind kind) {
    return lround(kDefaultSeconds / ParamsOf(kind).frameDuration);
}

int RunSample(const std::vector<std::string>& args) {
    long frames = 0;
    std::vector<std::string> words =
        ParseArgs(args, {FramesOption(&frames), OverwriteYesOption(), OverwriteNoOption()});
    if (words.size() != 2) UsageError("sample takes KIND and OUT");
    // A kind that is none of the words is a fault of the command line.
    StreamKind kind = KindOf(words[0]);
    const std::string& out = words[1];
    // Zero stands for no count given. The kind has to be settled first, because the default count
    // depends on its frame duration.
    if (frames == 0) frames = DefaultFrames(kind);
    // Checked while the count is still a long, ahead of the narrowing to int below, and before
    // WriteFileWhole claims OUT, so a refused count neither asks about an existing file nor
    // creates a temporary one.
    if (!FramesFit(kind, frames)) {
        Fail(out, std::to_string(frames) + " frames of " + KindName(kind) +
                      " do not fit 32-bit offsets");
    }

    StreamContent content = SampleContent(kind);
    NameSubject(out, [&] {
        WriteFileWhole(out, [&](WholeFile& file) {
            WriteStream(kind, static_cast<int>(frames), content,
                        [&file](const uint8_t* data, size_t size) {
                            // Write ends in Fail on a short write and also stops on a caught
                            // signal, so the line after it is reached only when the whole block
                            // was taken. That is why the callback has no false to return.
                            file.Write(data, size);
                            return true;
                        });
        });
    });
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(sample, "sample", "KIND OUT [--frames N] [-y | -n]",
                     "write a sample movie: a moving test picture and a tone",
                     "KIND is opening, ending or lms, or a movie's file name (opn.stm,\n"
                     "goodend.stm, badend.stm, live1.lms, live2.lms). OUT is written whole or\n"
                     "not at all; the player knows a movie by its file name, so name it like one.\n"
                     "An existing OUT is replaced with -y, kept with -n, and otherwise asked\n"
                     "about on a terminal and kept elsewhere.\n"
                     "--frames N: the number of frames (default: 10 seconds' worth, 80 for\n"
                     "opening and ending, 160 for lms). Ending streams switch to small frames\n"
                     "at frame 579 and back at 2079.\n"
                     "\n"
                     "Each frame shows its number in digits and in a code of two rows of\n"
                     "8 x 8 cells at the top left; each audio chunk begins with its index.\n",
                     RunSample);
