// veldrin-tool list: the movies inside a disc image.
#include "commands/command.h"
#include "common/json.h"
#include "disc/disc_image.h"
#include "format/stream_walk.h"

namespace {

// Gathers the rows first and prints them afterwards, so that both output forms choose the same
// files and lengths.
int RunList(const std::vector<std::string>& args) {
    bool json = false, all = false;
    std::vector<std::string> words =
        ParseArgs(args, {{"--json", nullptr, [&](const std::string&) { json = true; }},
                         {"--all", nullptr, [&](const std::string&) { all = true; }}});
    if (words.size() != 1) UsageError("list takes IMAGE");
    const std::string& path = words[0];
    // Declared outside the lambda because the rows keep pointers to the image's files until the
    // last one is printed.
    DiscImagePtr image;
    NameSubject(path, [&] { image = OpenDiscImage(path); });
    ReportDiscNotes(image.get(), path);

    struct Row {
        const DiscFile* file;
        StreamLength length;
        // Tells a length that was worked out from the 0, 0 placeholder, so an unknown duration is
        // not printed as zero.
        bool walked;
    };
    std::vector<Row> rows;
    for (const DiscFile& file : DiscFiles(image.get())) {
        // Without --all only movies get a row. With it the other files do too, but they are never
        // walked, as the size test below also requires a movie.
        if (!file.movie && !all) continue;
        Row row{&file, {0, 0}, false};
        // The player's walk depends on the size alone, so the length info
        // gives by playing comes from the directory without reading a byte.
        // A file past 32-bit offsets the player refuses to open.
        if (file.movie && file.size <= kLargestStreamSize) {
            // A movie of exactly kLargestStreamSize still gets a length; one byte more leaves the
            // row unwalked.
            row.length = LengthOfSize(file.kind, file.size);
            row.walked = true;
        }
        rows.push_back(row);
    }
    if (json) {
        printf("{\"image\": %s, \"files\": [", JsonString(path).c_str());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            printf("%s{\"path\": %s, \"kind\": ", i ? ", " : "",
                   JsonString(row.file->path).c_str());
            // The kind is read only for a movie; another file gets null here and "-" in the plain
            // form.
            if (row.file->movie) {
                printf("\"%s\"", KindName(row.file->kind));
            } else {
                printf("null");
            }
            printf(", \"size\": %lld", (long long)row.file->size);
            // There are three cases: a walked movie gives numbers, a movie too large to walk gives
            // null for both keys, and a file that is no movie leaves both keys out.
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
        // Plain rows always have four columns, with "-" for a missing kind or duration, so a
        // script can split on tabs. The temporary strings behind the c_str() calls last until
        // printf returns, so the pointers must not be stored for later use.
        for (const Row& row : rows) {
            // Names come from the image: no escape sequence reaches the terminal.
            printf("%s\t%s\t%lld\t%s\n", Printable(row.file->path).c_str(),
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
    "version), kind, size in bytes and the duration info gives (\"-\" for a\n"
    "movie past 32-bit offsets, which the player refuses). The duration comes\n"
    "from the size alone, as the player's walk does: list reads only the\n"
    "directory. Movies are the files whose names the player knows, in any\n"
    "letter case.\n"
    "\n"
    "--json  one JSON object: {\"image\", \"files\": [{\"path\", \"kind\", \"size\",\n"
    "        \"frames\", \"duration_ms\"}]}\n"
    "--all   every file, not only the movies (kind \"-\", or null in JSON)\n",
    RunList);
