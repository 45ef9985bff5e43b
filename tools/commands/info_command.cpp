// veldrin-tool info: what a movie holds, from a walk of the player on the
// capture backend.
#include <algorithm>

#include "commands/command.h"
#include "common/json.h"
#include "export/movie_input.h"
#include "video/video.h"

namespace {

// A run of neighbouring frames that agree on the small mark, covering firstFrame to firstFrame +
// frames - 1. A movie that goes full-size, small and full-size again has three sections, not two.
struct Section {
    bool small;
    int firstFrame;
    uint32_t startMs;
    int frames;
    // Both hold times stay 0 until the player has finished, because how long a frame is held is
    // known only from the start of the one after it.
    uint32_t shortestMs;  // how long its frames are held
    uint32_t longestMs;
};

struct Walk {
    int frames = 0;
    uint32_t endMs = 0;
    uint32_t sampleRate = 0;
    int exitCode = 0;
    std::vector<Section> sections;
    // One start time for each frame the player shows, in order. The hold times look it up by frame
    // number, so the frame indexes must count from 0 without gaps.
    std::vector<uint32_t> starts;
};

}  // namespace

namespace {

// Plays the whole movie once, collecting sections and start times in the frame handler, then works
// out the hold times and prints. Nothing is printed until the player's end has been checked.
int RunInfo(const std::vector<std::string>& args) {
    std::string kindOverride;
    bool json = false;
    std::vector<std::string> words = ParseArgs(
        args, {{"--json", nullptr, [&](const std::string&) { json = true; }},
               {"--kind", "--kind needs a kind", [&](const std::string& v) { kindOverride = v; }}});
    if (words.size() != 1) UsageError("info takes FILE");
    MovieInput input;
    NameSubject(words[0], [&] { OpenMovieInput(words[0], kindOverride, &input); });

    Walk walk;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& frame) {
        // The size is told by a mark among the frame's texts, not by its width and height.
        bool small = std::find(frame.texts->begin(), frame.texts->end(), kSmallFrameMark) !=
                     frame.texts->end();
        // The test for an empty list comes first, since back() needs an element. A new section
        // starts with a count of 0 because the increment below counts its first frame too.
        if (walk.sections.empty() || walk.sections.back().small != small) {
            walk.sections.push_back({small, frame.index, frame.timeMs, 0, 0, 0});
        }
        ++walk.sections.back().frames;
        walk.starts.push_back(frame.timeMs);
    };
    PlayerRun run = RunPlayer(input, handlers);
    // The input is closed before the check, which may end the command. Its path, kind and size are
    // still read further down.
    CloseMovieInput(&input);
    CheckPlayerEnd(run, words[0]);
    const capture::Result& result = run.result;
    walk.frames = result.frames;
    walk.endMs = result.endMs;
    walk.sampleRate = result.sampleRate;
    // With starts 0, 100 and 250 and an end of 400, one section of three frames is held 100, 150
    // and 150 ms, so its range is 100 to 150.
    for (Section& s : walk.sections) {
        for (int f = s.firstFrame; f < s.firstFrame + s.frames; ++f) {
            // The next start may belong to the next section, so a section's last frame is held
            // until the picture size changes. The movie's last frame has no successor and lasts
            // until the end time.
            uint32_t end = f + 1 < (int)walk.starts.size() ? walk.starts[f + 1] : walk.endMs;
            uint32_t held = end - walk.starts[f];
            // The first frame sets both bounds; otherwise the initial 0 would remain the shortest.
            if (f == s.firstFrame || held < s.shortestMs) s.shortestMs = held;
            if (f == s.firstFrame || held > s.longestMs) s.longestMs = held;
        }
    }

    const char* kind = KindName(input.kind);
    // Sections are gathered for every kind but printed only for an ending stream.
    bool sections = input.kind == STREAM_ENDING;
    if (json) {
        printf(
            "{\"file\": %s, \"kind\": \"%s\", \"size\": %lld, \"frames\": %d, "
            "\"duration_ms\": %u, \"sample_rate\": %u",
            JsonString(input.path).c_str(), kind, (long long)input.size, walk.frames, walk.endMs,
            walk.sampleRate);
        if (sections) {
            printf(", \"sections\": [");
            for (size_t i = 0; i < walk.sections.size(); ++i) {
                const Section& s = walk.sections[i];
                printf(
                    "%s{\"picture\": \"%s\", \"first_frame\": %d, \"start_ms\": %u, "
                    "\"count\": %d, \"frame_ms\": [%u, %u]}",
                    i ? ", " : "", s.small ? "small" : "full-size", s.firstFrame, s.startMs,
                    s.frames, s.shortestMs, s.longestMs);
            }
            printf("]");
        }
        printf("}\n");
        return 0;
    }
    printf("file: %s\n", input.path.c_str());
    printf("kind: %s\n", kind);
    printf("size: %lld bytes\n", (long long)input.size);
    printf("frames: %d\n", walk.frames);
    printf("duration: %s s\n", Seconds(walk.endMs).c_str());
    printf("sound: %u Hz, 16-bit, mono\n", walk.sampleRate);
    if (sections) {
        for (const Section& s : walk.sections) {
            std::string held = std::to_string(s.shortestMs);
            // A range is written only when the times differ: "100" for equal holds, "100-150"
            // otherwise.
            if (s.longestMs != s.shortestMs) held += "-" + std::to_string(s.longestMs);
            // The last frame is inclusive: 5 frames from frame 10 print as 10-14.
            printf("section: %s frames %d-%d from %s s, %s ms each\n",
                   s.small ? "small" : "full-size", s.firstFrame, s.firstFrame + s.frames - 1,
                   Seconds(s.startMs).c_str(), held.c_str());
        }
    }
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(info, "info", "FILE [--json] [--kind KIND]",
                     "tell a movie's kind, size, frames, duration and sections",
                     "Plays FILE on a windowless clock that runs only while the player waits,\n"
                     "so the times are those of playback on a machine of infinite speed.\n"
                     "Prints kind, size in bytes, the frames the player shows, the duration and\n"
                     "the sound's format; for ending movies also each section (full-size or\n"
                     "small frames) with its first frame, start time and frame time.\n"
                     "\n"
                     "--json       one JSON object instead of lines; bytes of the file name that\n"
                     "             are not UTF-8 show as U+FFFD\n"
                     "--kind KIND  opening, ending, lms or a movie's file name, for a file\n"
                     "             whose name the player would not know\n",
                     RunInfo);
