// Commands of veldrin-tool and what they share. A command lives in its own
// file in this folder and registers itself with VELDRIN_TOOL_COMMAND.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "common/kinds.h"
#include "common/options.h"

struct ToolCommand {
    const char* name;
    const char* arguments;  // shown after the name in the usage line
    const char* summary;    // one line for the command list
    const char* details;    // the rest of the command's --help, may be empty
    // Runs the command; args are the words after its name. Returns the exit
    // code; throws a Failure when it cannot finish.
    int (*run)(const std::vector<std::string>& args);
};

struct ToolCommandRegistration {
    explicit ToolCommandRegistration(const ToolCommand& command);
};

#define VELDRIN_TOOL_COMMAND(id, ...) \
    static const ToolCommandRegistration id##Registration(ToolCommand{__VA_ARGS__})

// Every registered command, sorted by name.
std::vector<ToolCommand> ToolCommands();

// Prints a command's usage and details.
void PrintCommandHelp(const ToolCommand& command);

// Milliseconds as seconds with three decimals: "3.250".
std::string Seconds(uint32_t ms);

// The --frames N option, which must lie from 1 to the largest sample frame
// count; *frames stays as it is when the option is absent.
Option FramesOption(long* frames);
// Whether a stream of the kind holds that many frames within its 32-bit offsets.
bool FramesFit(StreamKind kind, long frames);
