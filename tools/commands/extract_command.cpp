// veldrin-tool extract: movies out of a disc image, byte for byte.
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "disc/disc_image.h"

namespace {

int RunExtract(const std::vector<std::string>& args) {
    std::string out;
    auto output = [&](const std::string& value) { out = value; };
    std::vector<std::string> words =
        ParseArgs(args, {{"-o", "-o needs a folder", output},
                         {"--output", "--output needs a folder", output},
                         OverwriteYesOption(),
                         OverwriteNoOption()});
    if (words.empty()) UsageError("extract takes IMAGE [NAME...] -o DIR");
    if (out.empty()) UsageError("extract needs -o DIR");
    const std::string& path = words[0];
    NameSubject(path, [&] {
        DiscImagePtr image = OpenDiscImage(path);
        ReportDiscNotes(image.get(), path);
        std::vector<const DiscFile*> chosen;
        if (words.size() == 1) {
            for (const DiscFile& file : DiscFiles(image.get())) {
                if (file.movie) chosen.push_back(&file);
            }
            if (chosen.empty()) Fail("no movies in the image");
        }
        for (size_t i = 1; i < words.size(); ++i) {
            const DiscFile* file = &FindDiscFile(image.get(), words[i]);
            // A file named twice is written once.
            if (std::find(chosen.begin(), chosen.end(), file) == chosen.end()) {
                chosen.push_back(file);
            }
        }
        // Each lands under its own name: two of one name would overwrite each other.
        for (size_t i = 0; i < chosen.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (chosen[i] != chosen[j] &&
                    strcasecmp(chosen[i]->name.c_str(), chosen[j]->name.c_str()) == 0) {
                    Fail(chosen[j]->path + " and " + chosen[i]->path +
                         " share a name; extract them one at a time");
                }
            }
        }
        bool made = mkdir(out.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) Fail(out, strerror(errno));
        std::string folder = out.back() == '/' ? out : out + "/";
        // One wait for the disk for all the files, not one for each; each
        // file still appears whole or not at all.
        WholeFileBatch batch;
        try {
            for (const DiscFile* file : chosen) {
                std::string target = folder + file->name;
                // A read that fails names the file in the image; a write, the file written.
                NameSubject(target, [&] { batch.Begin(target); });
                NameSubject(path + "//" + file->path, [&] {
                    ReadDiscFile(image.get(), *file, [&](const void* data, size_t size) {
                        NameSubject(target, [&] { batch.Write(data, size); });
                    });
                });
                NameSubject(target, [&] { batch.End(); });
            }
        } catch (...) {
            // The files read whole before the failure are kept, as a copy
            // one by one would have kept them; the failure is what is told.
            batch.Abandon();
            try {
                batch.Commit();
            } catch (...) {
            }
            throw;
        }
        batch.Commit();
        if (made) {
            // The new folder's own name, in its parent.
            std::string name = out;
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            size_t slash = name.rfind('/');
            SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
        }
    });
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(extract, "extract", "IMAGE [NAME...] -o DIR [-y | -n]",
                     "copy movies out of a disc image, byte for byte",
                     "Writes each NAME (a path inside the image, or the name of one movie), or\n"
                     "every movie when none is given, into DIR under its own name. Each file\n"
                     "appears whole or not at all; a read that fails names its sector. A file of\n"
                     "that name in DIR is replaced with -y, kept with -n, and otherwise asked\n"
                     "about on a terminal.\n",
                     RunExtract);
