#include "commands/command.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "writer/sample_movie.h"

namespace {

std::vector<ToolCommand>& Registry() {
    static std::vector<ToolCommand> commands;
    return commands;
}

constexpr const char* kKindNames[kStreamKindCount] = {"opening", "ending", "lms"};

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

int Fail(const std::string& subject, const std::string& reason) {
    fprintf(stderr, "veldrin-tool: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

int UsageError(const std::string& reason) {
    fprintf(stderr, "veldrin-tool: %s (see veldrin-tool --help)\n", reason.c_str());
    return 2;
}

void PrintCommandHelp(const ToolCommand& command) {
    printf("usage: veldrin-tool %s %s\n\n%s\n", command.name, command.arguments, command.summary);
    if (command.details[0]) printf("\n%s", command.details);
}

bool WantsHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

bool ParseKind(const std::string& text, StreamKind* kind) {
    for (int k = 0; k < kStreamKindCount; ++k) {
        const StreamParams& params = kStreamParams[k];
        bool match = strcasecmp(text.c_str(), kKindNames[k]) == 0;
        for (const char* name : params.names) {
            if (name && strcasecmp(text.c_str(), name) == 0) match = true;
        }
        if (match) {
            *kind = static_cast<StreamKind>(k);
            return true;
        }
    }
    return false;
}

const char* KindName(StreamKind kind) { return kKindNames[kind]; }

const char* KindFileName(StreamKind kind) {
    // The ending kind lists "badend.stm" first; a sample is the good ending.
    const StreamParams& params = ParamsOf(kind);
    return kind == STREAM_ENDING && params.names[1] ? params.names[1] : params.names[0];
}

bool ParseNumber(const std::string& text, long min, long max, long* value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    long number = strtol(text.c_str(), nullptr, 10);
    if (number < min || number > max) return false;
    *value = number;
    return true;
}

bool ParseFramesOption(const std::vector<std::string>& args, std::vector<std::string>* positional,
                       long* frames, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--frames") {
            if (i + 1 == args.size()) {
                *error = "--frames needs a number";
                return false;
            }
            value = args[++i];
        } else if (arg.rfind("--frames=", 0) == 0) {
            value = arg.substr(strlen("--frames="));
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option '" + arg + "'";
            return false;
        } else {
            positional->push_back(arg);
            continue;
        }
        if (!ParseNumber(value, 1, kSampleMaxFrame + 1L, frames)) {
            *error = "--frames: '" + value + "' is not a number of frames";
            return false;
        }
    }
    return true;
}

bool FramesFit(StreamKind kind, long frames) {
    return frames >= 1 && frames <= kSampleMaxFrame + 1L &&
           StreamFits(kind, static_cast<int>(frames));
}

std::string TempSiblingPattern(const std::string& folder, const std::string& base) {
    const char kSuffix[] = ".XXXXXX";
    size_t room = NAME_MAX - 1 - (sizeof kSuffix - 1);  // less "." and the suffix
    size_t keep = base.size();
    if (keep > room) {
        keep = room;
        // Not into the middle of a UTF-8 sequence.
        while (keep > 0 && ((unsigned char)base[keep] & 0xC0) == 0x80) --keep;
    }
    return folder + "." + base.substr(0, keep) + kSuffix;
}

bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write,
                    std::string* error) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        *error = "not a file name";
        return false;
    }
    std::string temp = TempSiblingPattern(slash == std::string::npos ? "" : folder, base);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        *error = strerror(errno);
        close(fd);
        unlink(name.data());
        return false;
    }
    errno = 0;
    bool ok = write(file);
    if (!ok || fflush(file) != 0 || fsync(fileno(file)) != 0) {
        *error = errno ? strerror(errno) : "write failed";
        fclose(file);
        unlink(name.data());
        return false;
    }
    // mkstemp makes the file private; give it the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0666 & ~mask);
    if (fclose(file) != 0) {
        *error = strerror(errno);
        unlink(name.data());
        return false;
    }
    if (rename(name.data(), path.c_str()) != 0) {
        *error = strerror(errno);
        unlink(name.data());
        return false;
    }
    return true;
}
