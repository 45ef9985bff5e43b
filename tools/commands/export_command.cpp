// veldrin-tool export: a movie as a video file, a WAV or numbered PNGs, as
// the player shows and plays it, from the player itself on the capture
// backend.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "commands/command.h"
#include "export/interrupt.h"
#include "export/media_writer.h"
#include "export/movie_input.h"
#include "export/soundtrack.h"

namespace {

// Beside the PNGs of a folder.
const char kFolderWav[] = "soundtrack.wav";
const char kFolderTimes[] = "timestamps.txt";
constexpr long kMaxScale = 16;

// Stops the player from inside a handler; caught around the run.
struct ExportFailure {
    std::string reason;
    int signal = 0;  // when a signal stopped it
};

void StopIfInterrupted() {
    if (int signal = InterruptSignal()) {
        throw ExportFailure{std::string("interrupted by ") + InterruptName(signal), signal};
    }
}

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

bool EndsWith(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

bool KindOfOutput(const std::string& out, MediaKind* kind) {
    if (!out.empty() && out.back() == '/') {
        *kind = MEDIA_PNG;
    } else if (EndsWith(out, ".mkv")) {
        *kind = MEDIA_MKV;
    } else if (EndsWith(out, ".mp4")) {
        *kind = MEDIA_MP4;
    } else if (EndsWith(out, ".wav")) {
        *kind = MEDIA_WAV;
    } else {
        return false;
    }
    return true;
}

// Where OUT is made before it takes its name: a hidden sibling, so that the
// rename is within one file system and OUT is either whole or absent.
struct TempOutput {
    std::string path;  // the temporary file or folder
    std::string final;
    bool folder = false;

    ~TempOutput() { Remove(); }

    void Remove() {
        if (path.empty()) return;
        if (folder) {
            for (const std::string& name : made) unlink((path + "/" + name).c_str());
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
        path.clear();
    }

    std::vector<std::string> made;  // files written into a folder
};

bool CreateTemp(const std::string& out, bool folder, TempOutput* temp, std::string* error) {
    std::string target = out;
    while (folder && target.size() > 1 && target.back() == '/') target.pop_back();
    size_t slash = target.rfind('/');
    std::string parent = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        *error = "not a name to write";
        return false;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (folder && !S_ISDIR(st.st_mode)) {
            *error = "exists and is not a folder";
            return false;
        }
        if (!folder && S_ISDIR(st.st_mode)) {
            *error = "is a folder (end OUT with / to write PNGs into it)";
            return false;
        }
        if (folder && rmdir(target.c_str()) != 0) {
            // Only an empty folder gives way.
            *error = errno == ENOTEMPTY || errno == EEXIST ? "folder exists and is not empty"
                                                           : strerror(errno);
            return false;
        }
    }
    std::string pattern = TempSiblingPattern(parent, base);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (folder) {
        if (!mkdtemp(name.data())) {
            *error = strerror(errno);
            return false;
        }
    } else {
        int fd = mkstemp(name.data());
        if (fd < 0) {
            *error = strerror(errno);
            return false;
        }
        close(fd);
    }
    temp->path = name.data();
    temp->final = target;
    temp->folder = folder;
    return true;
}

bool Commit(TempOutput* temp, std::string* error) {
    // mkstemp and mkdtemp keep their results private; give OUT the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temp->path.c_str(), (temp->folder ? 0777 : 0666) & ~mask);
    if (rename(temp->path.c_str(), temp->final.c_str()) != 0) {
        *error = strerror(errno);
        return false;
    }
    temp->path.clear();
    return true;
}

// "frames done/frames the movie holds, frames a second", rewritten in place
// on a terminal.
class Progress {
public:
    Progress(bool shown, int total) : shown_(shown), total_(total), start_(Now()) {}

    void Frame(int done) {
        if (!shown_) return;
        double now = Now();
        if (now - last_ < 0.2) return;
        last_ = now;
        Print(done, now);
    }

    void End(int done) {
        if (!shown_) return;
        Print(done, Now());
        fputc('\n', stderr);
    }

private:
    void Print(int done, double now) {
        double elapsed = now - start_;
        double fps = elapsed > 0 ? done / elapsed : 0;
        if (total_ > 0) {
            fprintf(stderr, "\rexport: %d/%d frames, %.0f fps ", done, total_, fps);
        } else {
            fprintf(stderr, "\rexport: %d frames, %.0f fps ", done, fps);
        }
        fflush(stderr);
    }

    bool shown_;
    int total_;
    double start_;
    double last_ = 0;
};

struct Options {
    std::string file;
    std::string out;
    std::string kind;
    long scale = 1;
};

// The value of option `flag` at args[*i] ("--flag VALUE" or "--flag=VALUE"):
// 1 when taken (and *i moved past it), 0 when args[*i] is another word, -1
// when the value is missing.
int TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& flag,
              std::string* into) {
    const std::string& arg = args[*i];
    if (arg == flag) {
        if (*i + 1 == args.size()) return -1;
        *into = args[++*i];
        return 1;
    }
    if (flag.size() > 2 && arg.size() > flag.size() && arg.compare(0, flag.size(), flag) == 0 &&
        arg[flag.size()] == '=') {
        *into = arg.substr(flag.size() + 1);
        return 1;
    }
    return 0;
}

// Parses FILE -o OUT [--scale N] [--kind KIND]; returns 0 when fine, else
// the usage error's exit code.
int ParseOptions(const std::vector<std::string>& args, Options* options) {
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string scale;
        int got;
        if ((got = TakeValue(args, &i, "-o", &options->out)) != 0 ||
            (got = TakeValue(args, &i, "--output", &options->out)) != 0) {
            if (got < 0) return UsageError(arg + " needs OUT");
        } else if ((got = TakeValue(args, &i, "--kind", &options->kind)) != 0) {
            if (got < 0) return UsageError("--kind needs a kind");
        } else if ((got = TakeValue(args, &i, "--scale", &scale)) != 0) {
            if (got < 0 || !ParseNumber(scale, 1, kMaxScale, &options->scale)) {
                return UsageError("--scale needs a whole number from 1 to " +
                                  std::to_string(kMaxScale));
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() != 1) return UsageError("export takes FILE");
    if (options->out.empty()) return UsageError("export needs -o OUT");
    options->file = words[0];
    return 0;
}

// Everything one export writes, set up as the player's first frame and
// sound arrive.
struct Export {
    MediaKind kind;
    std::string folder;  // MEDIA_PNG: the temporary folder
    TempOutput* temp;
    MovieInput* input;
    int scale;
    MediaWriter video;  // the file itself, or the PNGs
    MediaWriter wav;    // beside the PNGs
    bool videoOpen = false;
    bool wavOpen = false;
    std::unique_ptr<Soundtrack> soundtrack;
    std::vector<int16_t> earlySound;  // soundtrack before the writer is open
    FILE* times = nullptr;
    int frames = 0;
    std::string error;

    ~Export() {
        if (times) fclose(times);
    }

    void Check(bool ok) {
        if (ok) return;
        // A write that fails because the output's folder was removed says
        // little ("Input/output error" from the PNG writer); say what happened.
        Gone();
        throw ExportFailure{error};
    }

    void Gone() {
        struct stat st;
        if (lstat(temp->path.c_str(), &st) != 0) {
            throw ExportFailure{std::string(temp->folder ? "the folder" : "the file") +
                                " being written is gone: " + strerror(errno)};
        }
    }

    MediaWriter& SoundWriter() { return kind == MEDIA_PNG ? wav : video; }
    bool SoundOpen() const { return kind == MEDIA_PNG ? wavOpen : videoOpen; }

    void OpenSound(uint32_t rate) {
        if (kind == MEDIA_WAV) {
            MediaSpec spec{MEDIA_WAV, temp->path, 0, 0, 1, rate};
            Check(video.Open(spec, &error));
            videoOpen = true;
        } else if (kind == MEDIA_PNG) {
            MediaSpec spec{MEDIA_WAV, folder + "/" + kFolderWav, 0, 0, 1, rate};
            temp->made.push_back(kFolderWav);
            Check(wav.Open(spec, &error));
            wavOpen = true;
        }
    }

    // Between two steps of the player: stop when told to, or when what is
    // being written is gone (its folder removed), rather than write on into
    // a file that no rename can save.
    void Step() {
        StopIfInterrupted();
        // The player holds the movie open by now; a link made for --kind is
        // done with.
        CloseMovieInput(input);
        Gone();
    }

    void Sound(const capture::Submission& s) {
        Step();
        uint32_t rate = s.format->nSamplesPerSec;
        if (!soundtrack) {
            soundtrack = std::make_unique<Soundtrack>(rate, [this](const int16_t* p, size_t n) {
                if (SoundOpen()) {
                    Check(SoundWriter().WriteAudio(p, n, &error));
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
        if (kind == MEDIA_WAV) return;
        if (!videoOpen) {
            MediaSpec spec{kind,  kind == MEDIA_PNG ? folder : temp->path,  f.width, f.height,
                           scale, soundtrack ? soundtrack->sampleRate() : 0};
            spec.withSound = soundtrack != nullptr;
            Check(video.Open(spec, &error));
            videoOpen = true;
            if (!earlySound.empty()) {
                Check(SoundWriter().WriteAudio(earlySound.data(), earlySound.size(), &error));
                earlySound.clear();
            }
            if (kind == MEDIA_PNG) {
                std::string path = folder + "/" + kFolderTimes;
                temp->made.push_back(kFolderTimes);
                times = fopen(path.c_str(), "w");
                if (!times) throw ExportFailure{strerror(errno)};
                // Matroska's timestamp file format: one frame's start a line.
                fprintf(times, "# timestamp format v2\n");
            }
        }
        if (kind == MEDIA_PNG) {
            temp->made.push_back(PngName(f.index));
            if (fprintf(times, "%u\n", f.timeMs) < 0) throw ExportFailure{strerror(errno)};
        }
        Check(video.WriteFrame(f.pixels, f.timeMs, &error));
    }

    void Finish(uint32_t endMs) {
        if (soundtrack) soundtrack->Finish(endMs);
        if (videoOpen) Check(video.Finish(endMs, &error));
        if (wavOpen) Check(wav.Finish(endMs, &error));
        if (times) {
            int rc = fclose(times);
            times = nullptr;
            if (rc != 0) throw ExportFailure{strerror(errno)};
        }
        if (!videoOpen) {
            throw ExportFailure{kind == MEDIA_WAV ? "the player played no sound"
                                                  : "the player showed no frame"};
        }
    }
};

int RunExport(const std::vector<std::string>& args) {
    Options options;
    if (int usage = ParseOptions(args, &options)) return usage;
    MediaKind kind;
    struct stat st;
    if (!KindOfOutput(options.out, &kind)) {
        if (stat(options.out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return Fail(options.out, "is a folder (end OUT with / to write PNGs into it)");
        }
        return Fail(options.out,
                    "unknown kind of output (.mkv, .mp4, .wav, or a folder ending in /)");
    }
    if (kind == MEDIA_MP4) {
        std::string why = Mp4Unavailable();
        if (!why.empty()) return Fail(options.out, why);
    }
    // From here on a signal ends the export through the cleanup below.
    CatchInterrupts();
    MovieInput input;
    std::string error;
    if (!OpenMovieInput(options.file, options.kind, &input, &error)) {
        return Fail(options.file, error);
    }
    TempOutput temp;
    if (!CreateTemp(options.out, kind == MEDIA_PNG, &temp, &error)) {
        CloseMovieInput(&input);
        return Fail(options.out, error);
    }

    bool terminal = isatty(STDERR_FILENO) == 1;
    Progress progress(terminal, terminal ? CountFrames(input) : 0);
    Export job;
    job.kind = kind;
    job.folder = temp.path;
    job.temp = &temp;
    job.input = &input;
    job.scale = (int)options.scale;
    std::string message;
    capture::Handlers handlers;
    handlers.frame = [&](const capture::Frame& f) {
        job.Frame(f);
        progress.Frame(job.frames);
    };
    handlers.sound = [&](const capture::Submission& s) { job.Sound(s); };
    handlers.message = [&](const std::string& text, const std::string& caption) {
        message = MessageLine(text, caption);
    };

    capture::Result result;
    try {
        StopIfInterrupted();
        result = capture::Run(input.playPath, handlers);
        if (result.exitCode == 0) job.Finish(result.endMs);
        StopIfInterrupted();
    } catch (const ExportFailure& failure) {
        progress.End(job.frames);
        CloseMovieInput(&input);
        Fail(options.out, failure.reason);
        return failure.signal ? InterruptExitCode(failure.signal) : 1;
    }
    progress.End(job.frames);
    CloseMovieInput(&input);
    if (result.exitCode != 0) {
        Fail(options.file,
             message.empty() ? "the player ended with exit code " + std::to_string(result.exitCode)
                             : message);
        int code = result.exitCode & 0xFF;
        return code != 0 ? code : 1;
    }
    if (!Commit(&temp, &error)) return Fail(options.out, error);
    return 0;
}

}  // namespace

VELDRIN_TOOL_COMMAND(export, "export", "FILE -o OUT [--scale N] [--kind KIND]",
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
                     "OUT appears whole or not at all.\n"
                     "\n"
                     "--scale N    enlarge the pictures N times (1-16), nearest neighbour\n"
                     "--kind KIND  opening, ending, lms or a movie's file name, for a file whose\n"
                     "             name the player would not know\n"
                     "\n"
                     "On a terminal a progress line shows the frames done and the speed.\n",
                     RunExport);
