// veldrin-tool walk: the reads and steps the player makes through a stream.
#include "commands/command.h"
#include "writer/stream_walk.h"

namespace {

int RunWalk(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    long frames = 0;
    std::string error;
    if (!ParseFramesOption(args, &words, &frames, &error)) return UsageError(error);
    if (words.size() != 1) return UsageError("walk takes KIND");
    StreamKind kind;
    if (!ParseKind(words[0], &kind)) {
        return Fail(words[0], "unknown kind (opening, ending, lms or a movie's file name)");
    }
    if (frames == 0) return UsageError("walk needs --frames N");
    if (!FramesFit(kind, frames)) {
        return Fail(words[0], std::to_string(frames) + " frames do not fit 32-bit offsets");
    }
    printf("step\tframe\toffset\tlength\tsamples\tchunk\n");
    for (const WalkEntry& entry : ExpectedWalk(kind, static_cast<int>(frames))) {
        printf("%s\t%d\t%d\t%d\t%d\t%d\n", WalkStepName(entry.step), entry.frame, entry.offset,
               entry.length, entry.samples, entry.chunk);
    }
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(walk, "walk", "KIND --frames N",
                     "list the reads and steps the player makes through a stream",
                     "One line a piece, tab-separated: step (first-read, gap, chunk,\n"
                     "switch-chunk, record), frame, offset, length, samples queued, chunk index.\n",
                     RunWalk);
