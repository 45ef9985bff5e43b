// veldrin-tool: the companion program that writes, inspects and exports
// movies. Each command lives in tools/commands/ and registers itself.
//
// The same file is the main of veldrin-tool-media, the program of the
// commands that need FFmpeg's libraries (VELDRIN_MEDIA_PROGRAM). veldrin-tool
// registers those from the table the media program writes of itself at build
// time, and runs the media program in its own place to carry one out: a
// command that never touches FFmpeg starts without loading it.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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

#ifdef VELDRIN_MEDIA_PROGRAM

// A C++ string literal of the text.
std::string Literal(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n\"\n    \"";
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// The source that registers this program's commands in veldrin-tool.
int WriteCommandTable(const char* path) {
    std::string text =
        "// Written by the build from veldrin-tool-media --write-command-table:\n"
        "// the commands veldrin-tool runs that program for.\n"
        "#include \"commands/command.h\"\n\n"
        "int RunInMediaProgram(const char* name, const std::vector<std::string>& args);\n\n"
        "namespace {\n";
    int n = 0;
    for (const ToolCommand& command : ToolCommands()) {
        std::string id = std::to_string(n++);
        text += "\nint Run" + id + "(const std::vector<std::string>& args) {\n" +
                "    return RunInMediaProgram(" + Literal(command.name) + ", args);\n}\n" +
                "const ToolCommandRegistration registration" + id + "(ToolCommand{\n    " +
                Literal(command.name) + ",\n    " + Literal(command.arguments) + ",\n    " +
                Literal(command.summary) + ",\n    " + Literal(command.details) + ",\n    Run" +
                id + "});\n";
    }
    text += "\n}  // namespace\n";
    // Replaced whole, so that a build stopped midway leaves no half table.
    std::string temp = std::string(path) + ".part";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f || fputs(text.c_str(), f) < 0 || fclose(f) != 0 || rename(temp.c_str(), path) != 0) {
        fprintf(stderr, "veldrin-tool-media: %s: %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}

#endif

}  // namespace

#ifndef VELDRIN_MEDIA_PROGRAM

// The media program beside this one (in the build folder), or where the
// install puts it relative to this program's folder.
static std::string MediaProgramPath() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string folder(self);
    folder.erase(folder.rfind('/') + 1);
    std::string beside = folder + "veldrin-tool-media";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return folder + VELDRIN_MEDIA_FROM_TOOL;
}

// Carries out a media command by becoming the media program: the same
// process, terminal, signals and exit code.
int RunInMediaProgram(const char* name, const std::vector<std::string>& args) {
    std::string path = MediaProgramPath();
    std::vector<char*> argv;
    std::string self = "veldrin-tool";
    argv.push_back(self.data());
    std::string command = name;
    argv.push_back(command.data());
    std::vector<std::string> words = args;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    fflush(stdout);
    if (!path.empty()) execv(path.c_str(), argv.data());
    Fail(std::string("cannot run veldrin-tool-media for ") + name + ": " +
         (path.empty() ? "this program's own path is unknown" : path + ": " + strerror(errno)));
}

#endif

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG and the command says so
    // and removes its temporary file, rather than die without a word.
    signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    std::string name = argv[1];
#ifdef VELDRIN_MEDIA_PROGRAM
    if (name == "--write-command-table" && argc == 3) return WriteCommandTable(argv[2]);
#endif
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
