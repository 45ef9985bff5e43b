// Commands of veldrin-tool and what they share. A command lives in its own
// file in this folder and registers itself with VELDRIN_TOOL_COMMAND.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "playback/stream_layout.h"

struct ToolCommand {
    const char* name;
    const char* arguments;  // shown after the name in the usage line
    const char* summary;    // one line for the command list
    const char* details;    // the rest of the command's --help, may be empty
    // Runs the command; args are the words after its name. Returns the exit code.
    int (*run)(const std::vector<std::string>& args);
};

struct ToolCommandRegistration {
    explicit ToolCommandRegistration(const ToolCommand& command);
};

#define VELDRIN_TOOL_COMMAND(id, ...) \
    static const ToolCommandRegistration id##Registration(ToolCommand{__VA_ARGS__})

// Every registered command, sorted by name.
std::vector<ToolCommand> ToolCommands();

// Prints "veldrin-tool: subject: reason" and gives the exit code 1.
int Fail(const std::string& subject, const std::string& reason);
// Prints "veldrin-tool: reason" and a hint at --help, and gives the exit code 2.
int UsageError(const std::string& reason);
// Prints a command's usage and details.
void PrintCommandHelp(const ToolCommand& command);
// Whether args ask for help.
bool WantsHelp(const std::vector<std::string>& args);

// A kind by name ("opening", "ending", "lms") or by one of its movies' file
// names, any case.
bool ParseKind(const std::string& text, StreamKind* kind);
const char* KindName(StreamKind kind);
// The file name a movie of that kind is played under ("opn.stm", ...).
const char* KindFileName(StreamKind kind);
// A JSON string of a file name; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
// A decimal number from min to max.
bool ParseNumber(const std::string& text, long min, long max, long* value);

// Splits args into positional words and the value of --frames N (or
// --frames=N), which must lie from 1 to what fits a stream of the kind once
// it is known; *frames stays as it is when the option is absent. False, with
// *error set, on an unknown option or a bad number.
bool ParseFramesOption(const std::vector<std::string>& args, std::vector<std::string>* positional,
                       long* frames, std::string* error);
// Whether a stream of the kind holds that many frames within its 32-bit offsets.
bool FramesFit(StreamKind kind, long frames);

// The mkstemp/mkdtemp pattern of a hidden temporary sibling of `base` in
// `folder` (empty or ending in /): "." + base + ".XXXXXX", with base cut
// short, at a character's start, so that the name fits NAME_MAX wherever
// base itself does.
std::string TempSiblingPattern(const std::string& folder, const std::string& base);

// Writes a whole file or none: into a temporary file in the same folder,
// renamed over `path` once write has returned true and the data is on disk.
// On failure nothing is left behind and *error holds the reason.
bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write,
                    std::string* error);
