// veldrin-tool extract: movies out of a disc image, byte for byte.
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "commands/command.h"
#include "disc/disc_image.h"

namespace {

int RunExtract(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "--output") {
            if (i + 1 == args.size()) return UsageError(arg + " needs a folder");
            out = args[++i];
        } else if (arg.rfind("--output=", 0) == 0) {
            out = arg.substr(strlen("--output="));
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return UsageError("extract takes IMAGE [NAME...] -o DIR");
    if (out.empty()) return UsageError("extract needs -o DIR");
    const std::string& path = words[0];
    std::string error;
    DiscImage* image = OpenDiscImage(path, &error);
    if (!image) return Fail(path, error);

    std::vector<const DiscFile*> chosen;
    if (words.size() == 1) {
        for (const DiscFile& file : DiscFiles(image)) {
            if (file.movie) chosen.push_back(&file);
        }
        if (chosen.empty()) {
            CloseDiscImage(image);
            return Fail(path, "no movies in the image");
        }
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const DiscFile* file = FindDiscFile(image, words[i], &error);
        if (!file) {
            CloseDiscImage(image);
            return Fail(path, error);
        }
        chosen.push_back(file);
    }
    // Each lands under its own name: two of one name would overwrite each other.
    for (size_t i = 0; i < chosen.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (chosen[i] != chosen[j] &&
                strcasecmp(chosen[i]->name.c_str(), chosen[j]->name.c_str()) == 0) {
                std::string clash = chosen[j]->path + " and " + chosen[i]->path +
                                    " share a name; extract them one at a time";
                CloseDiscImage(image);
                return Fail(path, clash);
            }
        }
    }
    if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
        int err = errno;
        CloseDiscImage(image);
        return Fail(out, strerror(err));
    }
    std::string folder = out.back() == '/' ? out : out + "/";
    int code = 0;
    for (const DiscFile* file : chosen) {
        std::string target = folder + file->name;
        std::string reason;
        bool written = WriteFileWhole(
            target,
            [&](FILE* to) {
                return ReadDiscFile(
                    image, *file,
                    [&](const void* data, size_t size) {
                        return fwrite(data, 1, size, to) == size;
                    },
                    &reason);
            },
            &error);
        if (!written) {
            code = Fail(reason.empty() ? target : path + "//" + file->path,
                        reason.empty() ? error : reason);
            break;
        }
    }
    CloseDiscImage(image);
    return code;
}

}  // namespace

VELDRIN_TOOL_COMMAND(extract, "extract", "IMAGE [NAME...] -o DIR",
                     "copy movies out of a disc image, byte for byte",
                     "Writes each NAME (a path inside the image, or the name of one movie), or\n"
                     "every movie when none is given, into DIR under its own name. Each file\n"
                     "appears whole or not at all; a read that fails names its sector.\n",
                     RunExtract);
