// veldrin-tool picture: what the player shows for a frame of a sample.
#include "commands/command.h"
#include "common/atomic_output.h"
#include "writer/sample_movie.h"

namespace {

int RunPicture(const std::vector<std::string>& args) {
    std::vector<std::string> words = ParseArgs(args, {OverwriteYesOption(), OverwriteNoOption()});
    if (words.size() != 3) UsageError("picture takes KIND, FRAME and OUT");
    StreamKind kind = KindOf(words[0]);
    long frame = 0;
    if (!ParseNumber(words[1], 0, kSampleMaxFrame, &frame) || !FramesFit(kind, frame + 1)) {
        Fail(words[1], "not a frame number of a sample of this kind");
    }
    const std::string& out = words[2];
    int width, height;
    std::vector<Rgb> screen = SampleScreen(kind, static_cast<int>(frame), &width, &height);
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (const Rgb& pixel : screen) ppm += {(char)pixel.r, (char)pixel.g, (char)pixel.b};
    NameSubject(out, [&] {
        WriteFileWhole(out, [&](WholeFile& file) { file.Write(ppm.data(), ppm.size()); });
    });
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(picture, "picture", "KIND FRAME OUT.ppm [-y | -n]",
                     "write what the player shows once it has drawn a frame of a sample",
                     "Writes the picture area (256 x 112, 128 x 128 for lms) as a binary PPM:\n"
                     "palette words shown as nibble x 15 per component, entry 0 black, the lms\n"
                     "grey ramp 16 x index. A small frame of an ending stream leaves the rest of\n"
                     "the area showing the last full-size frame. An existing OUT is replaced with\n"
                     "-y, kept with -n, and otherwise asked about on a terminal.\n",
                     RunPicture);
