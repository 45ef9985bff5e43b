// veldrin-tool list: the movies inside a disc image.
#include "commands/command.h"
#include "disc/disc_image.h"
#include "disc/image_input.h"

namespace {

int RunList(const std::vector<std::string>& args) {
    bool json = false, all = false;
    std::vector<std::string> words =
        ParseArgs(args, {{"--json", nullptr, [&](const std::string&) { json = true; }},
                         {"--all", nullptr, [&](const std::string&) { all = true; }}});
    if (words.size() != 1) UsageError("list takes IMAGE");
    const std::string& path = words[0];
    DiscImagePtr image;
    NameSubject(path, [&] { image = OpenDiscImage(path); });

    struct Row {
        const DiscFile* file;
        MovieLength length;
        bool walked;
    };
    std::vector<Row> rows;
    for (const DiscFile& file : DiscFiles(image.get())) {
        if (!file.movie && !all) continue;
        Row row{&file, {}, false};
        if (file.movie) {
            // The length is the one info gives: the player's own walk of a copy.
            std::string folder, copy;
            NameSubject(path + "//" + file.path,
                        [&] { ExtractToTempFolder(image.get(), file, "", &folder, &copy); });
            row.walked = WalkMovie(copy, &row.length);
            RemoveTempFolder(folder, copy);
        }
        rows.push_back(row);
    }
    if (json) {
        printf("{\"image\": %s, \"files\": [", JsonString(path).c_str());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            printf("%s{\"path\": %s, \"kind\": ", i ? ", " : "",
                   JsonString(row.file->path).c_str());
            if (row.file->movie) {
                printf("\"%s\"", KindName(row.file->kind));
            } else {
                printf("null");
            }
            printf(", \"size\": %lld", (long long)row.file->size);
            if (row.walked) {
                printf(", \"frames\": %d, \"duration_ms\": %u", row.length.frames,
                       row.length.endMs);
            } else if (row.file->movie) {
                printf(", \"frames\": null, \"duration_ms\": null");
            }
            printf("}");
        }
        printf("]}\n");
    } else {
        for (const Row& row : rows) {
            printf("%s\t%s\t%lld\t%s\n", row.file->path.c_str(),
                   row.file->movie ? KindName(row.file->kind) : "-", (long long)row.file->size,
                   row.walked ? (Seconds(row.length.endMs) + " s").c_str() : "-");
        }
    }
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(
    list, "list", "IMAGE [--json] [--all]",
    "list the movies inside a disc image (.iso, or .cue with its .bin)",
    "One line a file, tab-separated: path inside the image (without its ;1\n"
    "version), kind, size in bytes and the duration info gives (\"-\" where the\n"
    "player refuses the movie). Movies are the files whose names the player\n"
    "knows, in any letter case.\n"
    "\n"
    "--json  one JSON object: {\"image\", \"files\": [{\"path\", \"kind\", \"size\",\n"
    "        \"frames\", \"duration_ms\"}]}\n"
    "--all   every file, not only the movies (kind \"-\", or null in JSON)\n",
    RunList);
