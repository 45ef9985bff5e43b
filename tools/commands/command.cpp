/*
 * Collects the tool's commands in one list that registration objects fill as they are constructed,
 * and hands out sorted copies of it. The remaining functions are helpers for the commands: help
 * text, times, and the option and limit for frame counts.
 */
#include "commands/command.h"

#include <string.h>

#include <algorithm>

#include "writer/sample_movie.h"

namespace {

std::vector<ToolCommand>& Registry() {
    // Built on first use, so a registration that runs during another source file's static
    // initialisation still finds a ready list.
    static std::vector<ToolCommand> commands;
    return commands;
}

}  // namespace

ToolCommandRegistration::ToolCommandRegistration(const ToolCommand& command) {
    Registry().push_back(command);
}

std::vector<ToolCommand> ToolCommands() {
    std::vector<ToolCommand> commands = Registry();
    std::sort(commands.begin(), commands.end(), [](const ToolCommand& a, const ToolCommand& b) {
        return strcmp(a.name, b.name) < 0;
    });
    return commands;
}

void PrintCommandHelp(const ToolCommand& command) {
    printf("usage: veldrin-tool %s %s\n\n%s\n", command.name, command.arguments, command.summary);
    if (command.details[0]) printf("\n%s", command.details);
}

std::string Seconds(uint32_t ms) {
    char text[32];
    snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

Option FramesOption(long* frames) {
    return {"--frames", "--frames needs a number", [frames](const std::string& value) {
                if (!ParseNumber(value, 1, kSampleMaxFrame + 1L, frames)) {
                    UsageError("--frames: '" + value + "' is not a number of frames");
                }
            }};
}

bool FramesFit(StreamKind kind, long frames) {
    // Reached only with the count in range, so the cast gets nothing larger than kSampleMaxFrame +
    // 1.
    return frames >= 1 && frames <= kSampleMaxFrame + 1L &&
           StreamFits(kind, static_cast<int>(frames));
}
