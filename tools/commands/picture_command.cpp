// veldrin-tool picture: what the player shows for a frame of a sample.
#include "commands/command.h"
#include "writer/sample_movie.h"

namespace {

int RunPicture(const std::vector<std::string>& args) {
    if (args.size() != 3) return UsageError("picture takes KIND, FRAME and OUT");
    StreamKind kind;
    if (!ParseKind(args[0], &kind)) {
        return Fail(args[0], "unknown kind (opening, ending, lms or a movie's file name)");
    }
    long frame = 0;
    if (!ParseNumber(args[1], 0, kSampleMaxFrame, &frame) || !FramesFit(kind, frame + 1)) {
        return Fail(args[1], "not a frame number of a sample of this kind");
    }
    const std::string& out = args[2];
    int width, height;
    std::vector<Rgb> screen = SampleScreen(kind, static_cast<int>(frame), &width, &height);
    std::string error;
    bool written = WriteFileWhole(
        out,
        [&](FILE* file) {
            fprintf(file, "P6\n%d %d\n255\n", width, height);
            for (const Rgb& pixel : screen) {
                const uint8_t rgb[3] = {pixel.r, pixel.g, pixel.b};
                if (fwrite(rgb, 1, 3, file) != 3) return false;
            }
            return true;
        },
        &error);
    return written ? 0 : Fail(out, error);
}

}  // namespace

VELDRIN_TOOL_COMMAND(picture, "picture", "KIND FRAME OUT.ppm",
                     "write what the player shows once it has drawn a frame of a sample",
                     "Writes the picture area (256 x 112, 128 x 128 for lms) as a binary PPM:\n"
                     "palette words shown as nibble x 15 per component, entry 0 black, the lms\n"
                     "grey ramp 16 x index. A small frame of an ending stream leaves the rest of\n"
                     "the area showing the last full-size frame.\n",
                     RunPicture);
