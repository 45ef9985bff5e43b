// veldrin-tool: the companion program that writes, inspects and exports
// movies. Each command lives in tools/commands/ and registers itself.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "commands/command.h"
#include "veldrin_version.h"

namespace {

void PrintHelp() {
    printf("usage: veldrin-tool COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const ToolCommand& command : ToolCommands()) {
        printf("  %-8s %s\n", command.name, command.summary);
    }
    printf("\nveldrin-tool COMMAND --help tells more about a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG and the command says so
    // and removes its temporary file, rather than die without a word.
    signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    std::string name = argv[1];
    if (name == "--version" && argc == 2) {
        printf("veldrin-tool %s\n", VELDRIN_VERSION);
        return 0;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp();
        return 0;
    }
    try {
        for (const ToolCommand& command : ToolCommands()) {
            if (name != command.name) continue;
            std::vector<std::string> args(argv + 2, argv + argc);
            if (!WantsHelp(args)) return command.run(args);
            PrintCommandHelp(command);
            return 0;
        }
        UsageError("unknown command '" + name + "'");
    } catch (const Failure& failure) {
        Report(failure);
        return failure.exitCode;
    }
}
