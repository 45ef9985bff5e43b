// veldrin-tool export: a movie as a video file, a WAV or numbered PNGs, as
// the player shows and plays it, from the player itself on the capture
// backend.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "common/interrupt.h"
#include "common/progress.h"
#include "export/media_format.h"
#include "export/media_writer.h"
#include "export/movie_input.h"
#include "export/soundtrack.h"

namespace {

constexpr long kMaxScale = 16;
const char kScaleUsage[] = "--scale needs a whole number from 1 to 16";
constexpr long kMaxFps = 1000;
const char kFpsUsage[] = "--fps needs a whole number of frames a second from 1 to 1000";

// "frames done/frames the movie holds, frames a second", rewritten in place
// on a terminal.
class Progress {
public:
    Progress(bool shown, int total) : line_(shown), total_(total) {}
    // The line ends before anything else is said, however the export ends.
    ~Progress() { End(); }

    void Frame(int done) {
        done_ = done;
        if (line_.Due()) Print(false);
    }

    void End() {
        if (line_.shown()) Print(true);
    }

private:
    void Print(bool end) {
        double elapsed = line_.Elapsed();
        double fps = elapsed > 0 ? done_ / elapsed : 0;
        char text[96];
        if (total_ > 0) {
            snprintf(text, sizeof text, "export: %d/%d frames, %.0f fps", done_, total_, fps);
        } else {
            snprintf(text, sizeof text, "export: %d frames, %.0f fps", done_, fps);
        }
        if (end) {
            line_.End("%s", text);
        } else {
            line_.Show("%s", text);
        }
    }

    ProgressLine line_;
    int total_;
    int done_ = 0;
};

struct Options {
    std::string file;
    std::string out;
    std::string kind;
    std::string format;  // --format, for standard output
    long scale = 0;      // 0: the kind's own
    long fps = 0;        // 0: each frame at its own time
};

// Parses FILE -o OUT [--scale N] [--fps N] [--kind KIND] [-y | -n].
Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    auto out = [&](const std::string& value) { options.out = value; };
    std::vector<std::string> words = ParseArgs(
        args,
        {{"-o", "-o needs OUT", out},
         {"--output", "--output needs OUT", out},
         {"--kind", "--kind needs a kind", [&](const std::string& v) { options.kind = v; }},
         {"--format", "--format needs a format", [&](const std::string& v) { options.format = v; }},
         {"--scale", kScaleUsage,
          [&](const std::string& v) {
              if (!ParseNumber(v, 1, kMaxScale, &options.scale)) {
                  UsageError(kScaleUsage);
              }
          }},
         {"--fps", kFpsUsage,
          [&](const std::string& v) {
              if (!ParseNumber(v, 1, kMaxFps, &options.fps)) UsageError(kFpsUsage);
          }},
         OverwriteYesOption(),
         OverwriteNoOption()});
    if (words.size() != 1) UsageError("export takes FILE");
    if (options.out.empty()) UsageError("export needs -o OUT");
    options.file = words[0];
    return options;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char kOutIsFolder[] = "is a folder (end OUT with / to write PNGs into it)";

// Everything one export writes, set up as the player's first frame and
// sound arrive.
struct Export {
    const MediaFormat* format;
    AtomicOutput* output;  // null when writing into standard output
    MovieInput* input;
    int scale;
    int fps;
    MediaWriter video;  // the file itself, or a folder's pictures
    MediaWriter wav;    // a folder's soundtrack
    bool videoOpen = false;
    bool wavOpen = false;
    std::unique_ptr<Soundtrack> soundtrack;
    std::vector<int16_t> earlySound;  // soundtrack before the writer is open
    FILE* times = nullptr;
    int frames = 0;

    ~Export() {
        if (times) fclose(times);
    }

    // A write that fails because the output's folder was removed says little
    // ("Input/output error" from the PNG writer); say what happened.
    template <class Write>
    void Writing(Write&& write) {
        try {
            write();
        } catch (const Failure&) {
            if (output) output->CheckPresent();
            throw;
        }
    }

    MediaWriter& SoundWriter() { return format->soundBeside ? wav : video; }
    bool SoundOpen() const { return format->soundBeside ? wavOpen : videoOpen; }

    // A file of sound alone opens with the first sound; a file with
    // pictures opens with the first picture, and its sound with it.
    void OpenSound(uint32_t rate) {
        if (!format->pictures()) {
            MediaSpec spec{format, Target(), 0, 0, 1, rate};
            spec.toStdout = output == nullptr;
            Writing([&] { video.Open(spec); });
            videoOpen = true;
        } else if (format->soundBeside) {
            std::string path = output->temp() + "/" + format->soundBeside;
            Writing([&] { wav.Open({FormatOfOutput(path), path, 0, 0, 1, rate}); });
            wavOpen = true;
        }
    }

    // Between two steps of the player.
    void Step() {
        // The player holds the movie open by now; a link made for --kind is
        // done with.
        CloseMovieInput(input);
        if (output) {
            output->Step();
        } else {
            StopIfInterrupted();
        }
    }

    // The temporary file or folder; standard output has none.
    std::string Target() const { return output ? output->temp() : std::string(); }

    void Sound(const capture::Submission& s) {
        Step();
        uint32_t rate = s.format->nSamplesPerSec;
        if (!soundtrack) {
            soundtrack = std::make_unique<Soundtrack>(rate, [this](const int16_t* p, size_t n) {
                if (SoundOpen()) {
                    Writing([&] { SoundWriter().WriteAudio(p, n); });
                } else {
                    earlySound.insert(earlySound.end(), p, p + n);
                }
            });
            OpenSound(rate);
        }
        std::vector<int16_t> samples =
            MonoSamples(s.bytes, s.length, s.format->wBitsPerSample, s.format->nChannels);
        soundtrack->Submit(s.timeMs, samples.data(), samples.size());
    }

    void Frame(const capture::Frame& f) {
        Step();
        ++frames;
        if (!format->pictures()) return;
        if (!videoOpen) {
            MediaSpec spec{format,   Target(), f.width,
                           f.height, scale,    soundtrack ? soundtrack->sampleRate() : 0};
            spec.withSound = soundtrack != nullptr;
            spec.toStdout = output == nullptr;
            spec.fps = fps;
            Writing([&] { video.Open(spec); });
            videoOpen = true;
            if (!earlySound.empty()) {
                Writing([&] { SoundWriter().WriteAudio(earlySound.data(), earlySound.size()); });
                earlySound.clear();
            }
            if (format->timesBeside) {
                std::string path = output->temp() + "/" + format->timesBeside;
                times = fopen(path.c_str(), "w");
                if (!times) Fail(strerror(errno));
                // Matroska's timestamp file format: one frame's start a line.
                fprintf(times, "# timestamp format v2\n");
            }
        }
        if (times && fprintf(times, "%u\n", f.timeMs) < 0) Fail(strerror(errno));
        Writing([&] { video.WriteFrame(f.pixels, f.timeMs); });
    }

    void Finish(uint32_t endMs) {
        if (soundtrack) soundtrack->Finish(endMs);
        if (videoOpen) Writing([&] { video.Finish(endMs); });
        if (wavOpen) Writing([&] { wav.Finish(endMs); });
        if (times) {
            int rc = fclose(times);
            times = nullptr;
            if (rc != 0) Fail(strerror(errno));
        }
        if (!videoOpen) {
            Fail(format->pictures() ? "the player showed no frame" : "the player played no sound");
        }
    }
};

// Plays the movie into the temporary output and gives it its name.
// Into standard output when OUT is "-": front to back, and a failure
// half-way is told on standard error and in the exit code.
void Play(const Options& options, const MediaFormat* format, MovieInput* input) {
    bool toStdout = options.out == "-";
    // Made before the writers, so that it is removed after they close.
    std::unique_ptr<AtomicOutput> output;
    if (!toStdout) {
        output = std::make_unique<AtomicOutput>(options.out, format->folder()
                                                                 ? AtomicOutput::FOLDER_OUTPUT
                                                                 : AtomicOutput::FILE_OUTPUT);
    }
    bool terminal = isatty(STDERR_FILENO) == 1;
    Progress progress(terminal, terminal ? CountFrames(*input) : 0);
    Export job;
    job.format = format;
    job.output = output.get();
    job.input = input;
    job.scale = (int)options.scale;
    job.fps = (int)options.fps;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& f) {
        job.Frame(f);
        progress.Frame(job.frames);
    };
    handlers.sound = [&](const capture::Submission& s) { job.Sound(s); };

    StopIfInterrupted();
    PlayerRun run = RunPlayer(*input, handlers);
    if (run.result.exitCode == 0) job.Finish(run.result.endMs);
    StopIfInterrupted();
    progress.End();
    CloseMovieInput(input);
    CheckPlayerEnd(run, options.file);
    if (output) output->Commit();
}

// The format of -o - : --format's, Matroska by default.
const MediaFormat* StdoutFormat(const Options& options) {
    const MediaFormat* format = FormatByName(options.format.empty() ? "mkv" : options.format);
    if (!format || !format->pipeable()) {
        UsageError("--format: standard output takes " + PipeFormatNames());
    }
    if (isatty(STDOUT_FILENO) == 1) {
        Fail("-", "standard output is a terminal: pipe it into a program, or give -o FILE");
    }
    return format;
}

int RunExport(const std::vector<std::string>& args) {
    Options options = ParseOptions(args);
    bool toStdout = options.out == "-";
    if (!toStdout && !options.format.empty()) {
        UsageError("--format: only with -o - (a file's ending chooses its format)");
    }
    const MediaFormat* format = toStdout ? StdoutFormat(options) : FormatOfOutput(options.out);
    if (!format) {
        if (IsFolder(options.out)) Fail(options.out, kOutIsFolder);
        Fail(options.out, "unknown kind of output (" + FormatEndings() + ")");
    }
    if (!format->pictures() && options.scale != 0) {
        UsageError(std::string("--scale: a ") + format->ending + " has no pictures");
    }
    if (format->noFps && options.fps != 0) UsageError(std::string("--fps: ") + format->noFps);
    if (options.scale == 0) options.scale = format->defaultScale;
    std::string why = FormatUnavailable(*format);
    if (!why.empty()) Fail(options.out, why);
    // From here on a signal ends the export through the cleanup below.
    CatchInterrupts();
    MovieInput input;
    NameSubject(options.file, [&] { OpenMovieInput(options.file, options.kind, &input); });
    if (!toStdout && !format->folder() && IsFolder(options.out)) Fail(options.out, kOutIsFolder);
    NameSubject(toStdout ? std::string("standard output") : options.out,
                [&] { Play(options, format, &input); });
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(export, "export",
                     "FILE -o OUT [--format F] [--scale N] [--fps N] [--kind KIND] [-y | -n]",
                     "write a movie as a video file, a WAV or PNG pictures, as the player shows it",
                     "The player itself plays FILE on a windowless clock that runs only while it\n"
                     "waits, so each frame keeps the start time it has in playback, and the sound\n"
                     "is what a listener hears: each buffer the player hands its sound device\n"
                     "plays from its first sample until the next one cuts it or it ends.\n"
                     "\n"
                     "OUT's ending says what to write:\n"
                     "  .mkv   FFV1 (lossless) and 16-bit PCM, each frame at its own time\n"
                     "  .mp4   H.264 and AAC, each frame at its own time\n"
                     "  .wav   the soundtrack alone, 16-bit mono at the movie's rate\n"
                     "  DIR/   frame-000000.png ... (numbered from frame 0), soundtrack.wav and\n"
                     "         timestamps.txt (each frame's start in milliseconds) in a new or\n"
                     "         empty folder\n"
                     "The pictures are the window's client area: 256 x 112, or 128 x 128 for lms.\n"
                     "OUT appears whole or not at all. An existing file is replaced with -y,\n"
                     "kept with -n, and otherwise asked about on a terminal and kept elsewhere.\n"
                     "A link is written through: the file it leads to is replaced.\n"
                     "OUT - writes into standard output, front to back, for a pipe\n"
                     "(| mpv -, | ffmpeg -i - ...): Matroska, or the WAV with --format wav.\n"
                     "A failure half-way is told on standard error and in the exit\n"
                     "code; what was written stays written. A terminal is refused.\n"
                     "\n"
                     "--scale N    enlarge the pictures N times (1-16), nearest neighbour;\n"
                     "             .mp4 is enlarged 4 times unless told otherwise\n"
                     "--fps N      a constant N frames a second: each shows the frame the player\n"
                     "             shows at its instant, repeated as long as it stays\n"
                     "--kind KIND  opening, ending, lms or a movie's file name, for a file whose\n"
                     "             name the player would not know\n"
                     "\n"
                     "On a terminal a progress line shows the frames done and the speed.\n",
                     RunExport);
