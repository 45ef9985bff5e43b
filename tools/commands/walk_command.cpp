// veldrin-tool walk: the reads and steps the player makes through a stream.
#include "commands/command.h"
#include "format/stream_walk.h"

namespace {

int RunWalk(const std::vector<std::string>& args) {
    long frames = 0;
    std::vector<std::string> words = ParseArgs(args, {FramesOption(&frames)});
    if (words.size() != 1) UsageError("walk takes KIND");
    StreamKind kind = KindOf(words[0]);
    // Zero means no count was given; unlike sample, this command has no default length to fall
    // back on.
    if (frames == 0) UsageError("walk needs --frames N");
    // Comes before the header is printed, so a refused count leaves standard output empty, and
    // before the count is narrowed to int.
    if (!FramesFit(kind, frames)) {
        Fail(words[0], std::to_string(frames) + " frames do not fit 32-bit offsets");
    }
    printf("step\tframe\toffset\tlength\tsamples\tchunk\n");
    // Each row keeps the column order of the header above; a column added or moved has to change
    // in both, and in the help text below.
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
