// veldrin-tool encode: any video FFmpeg's libraries read, turned into a stream
// the player plays, laid out by the stream writer.
#include <math.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "commands/command.h"
#include "common/atomic_output.h"
#include "common/progress.h"
#include "encode/encode_pipeline.h"
#include "encode/encode_schedule.h"
#include "encode/frame_quantizer.h"
#include "encode/media_source.h"
#include "encode/sound_level.h"
#include "format/stream_names.h"
#include "writer/stream_writer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// What the command line asked for. An empty kind leaves the choice to the output's name, and an
// empty audio takes the sound from the input itself.
struct Options {
    std::string input;
    std::string out;
    std::string kind;
    std::string audio;
    FitMode fit = FIT_LETTERBOX;
    DitherMode dither = DITHER_NONE;
    double start = 0;
    double duration = -1;  // to the end
    double gain = 0;       // decibels
    bool verbose = false;
};

// The pictures' workers: one per core this process may run on. Only as many
// as the work needs are awake at a time, so they leave the decoder's threads
// the cores they do not need.
int Workers() { return CoresToUse(); }

bool ParseSeconds(const std::string& text, double* seconds) {
    // strtod on empty text leaves end at the terminator and returns 0, which the checks below
    // would accept as a valid time.
    if (text.empty()) return false;
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    // The number must use up the whole text: "1.5" passes, while "1.5s" stops at the s. strtod
    // also reads "inf" and "nan", hence isfinite. On failure *seconds keeps its old value.
    if (*end != '\0' || !isfinite(value) || value < 0) return false;
    *seconds = value;
    return true;
}

// One of the words an option takes.
template <class Mode>
Option Choice(const char* name, const char* usage,
              std::initializer_list<std::pair<const char*, Mode>> choices, Mode* into) {
    // The lambda below captures by copy, and a copied initializer_list still points to the
    // caller's temporary array. The vector gives the option words of its own.
    std::vector<std::pair<const char*, Mode>> list(choices);
    return {name, usage, [=](const std::string& value) {
                for (const auto& [word, mode] : list) {
                    if (value == word) {
                        *into = mode;
                        return;
                    }
                }
                UsageError(usage);
            }};
}

Option GainOption(double* into) {
    const char* usage = "--gain takes decibels, such as -3 or 2.5";
    return {"--gain", usage, [=](const std::string& value) {
                char* end = nullptr;
                double db = strtod(value.c_str(), &end);
                // Both -60 and 60 are accepted. isfinite is needed besides the limit, because fabs
                // of a NaN compares false with 60 and would pass.
                if (value.empty() || *end != '\0' || !isfinite(db) || fabs(db) > 60) {
                    UsageError(usage);
                }
                *into = db;
            }};
}

Option SecondsOption(const char* name, const char* usage, bool zero, double* into) {
    return {name, usage, [=](const std::string& value) {
                // ParseSeconds goes first because the zero test reads the value it has just
                // stored. With zero false, "0" parses well and is then refused, as --duration
                // needs.
                if (!ParseSeconds(value, into) || (!zero && *into == 0)) UsageError(usage);
            }};
}

// Parses INPUT -o OUT and the options. Kept out of line: inlined, GCC 12
// mistakes the word list's release for one of *options.
[[gnu::noinline]] void ParseOptions(const std::vector<std::string>& args, Options* options) {
    // Makes a setter for one string field. The setters hold pointers into *options, so that object
    // has to outlive the parsing.
    auto text = [](std::string* into) { return [into](const std::string& v) { *into = v; }; };
    auto verbose = [options](const std::string&) { options->verbose = true; };
    std::vector<std::string> words = ParseArgs(
        args,
        {{"-o", "-o needs OUT", text(&options->out)},
         {"--output", "--output needs OUT", text(&options->out)},
         {"--kind", "--kind needs a kind", text(&options->kind)},
         {"--audio", "--audio needs a file", text(&options->audio)},
         Choice<FitMode>(
             "--fit", "--fit takes letterbox, crop or stretch",
             {{"letterbox", FIT_LETTERBOX}, {"crop", FIT_CROP}, {"stretch", FIT_STRETCH}},
             &options->fit),
         Choice<DitherMode>("--dither", "--dither takes none, ordered or fs",
                            {{"none", DITHER_NONE}, {"ordered", DITHER_ORDERED}, {"fs", DITHER_FS}},
                            &options->dither),
         SecondsOption("--start", "--start takes seconds, 0 or more", true, &options->start),
         SecondsOption("--duration", "--duration takes seconds, more than 0", false,
                       &options->duration),
         GainOption(&options->gain),
         {"--verbose", nullptr, verbose},
         {"-v", nullptr, verbose},
         OverwriteYesOption(),
         OverwriteNoOption()});
    // The input is the one word that may remain once the options are taken out; the output is
    // named only through -o or --output.
    if (words.size() != 1) UsageError("encode takes INPUT");
    if (options->out.empty()) UsageError("encode needs -o OUT");
    options->input = words[0];
}

// Opens the input, claims the output and opens the sound before any encoding, so that a bad
// argument or file fails early. The stream writer then drives the work: it calls back for pictures
// and sound as it lays out the stream, and the number of frames is known only when it is done. The
// reports at the end rest on that number.
int RunEncode(const std::vector<std::string>& args) {
    Options options;
    ParseOptions(args, &options);

    StreamKind kind;
    if (!options.kind.empty()) {
        kind = KindOf(options.kind);
    } else {
        int named = StreamKindOfName(options.out.c_str());
        // Tested while the value is still an int, so that the "no kind" answer is never cast to a
        // StreamKind.
        if (named == kNoStreamKind) {
            Fail(options.out,
                 "not a movie's name (opn.stm, goodend.stm, badend.stm, live1.lms, "
                 "live2.lms); --kind KIND writes one under another name");
        }
        kind = static_cast<StreamKind>(named);
    }

    // Failures are told in one line of our own; the libraries' logs would add more.
    av_log_set_level(AV_LOG_QUIET);
    // Shared by both Open calls and, captured by reference, by the chunk callback that reads sound
    // during the writing.
    std::string error;
    VideoSource video;
    if (!video.Open(options.input, options.start, &error)) Fail(options.input, error);
    // Asked once the input opens, before the work rather than after it.
    NameSubject(options.out, [&] { ClaimOutput(options.out); });

    // Sound: read as the chunks ask for it.
    const uint32_t rate = ParamsOf(kind).sampleRate;
    const std::string& soundFile = options.audio.empty() ? options.input : options.audio;
    // Sound from the input itself shares the video's timeline, so the video's origin goes along to
    // keep the two in step. A separate file has no such tie and gets NAN instead.
    double origin = options.audio.empty() ? video.Origin() : NAN;
    SoundSource sound;
    bool found = false;
    if (!sound.Open(soundFile, origin, options.start, rate, GainFactor(options.gain), &found,
                    &error)) {
        Fail(soundFile, error);
    }
    // A missing audio stream is an error only for a file given with --audio. An input without one
    // is accepted, and the movie is silent.
    if (!options.audio.empty() && !found) Fail(options.audio, "no audio stream");

    // Pictures: frame by frame on the player's clock, made while the stream
    // is written.
    ProgressLine progress(isatty(STDERR_FILENO));
    // The input's length is not known yet, so this plan covers the kind's natural number of
    // frames. The pipeline and both callbacks index into it even when the pictures end sooner.
    const EncodeSchedule full = PlanStream(kind, NaturalFrames(kind));
    PictureOptions pictureOptions;
    pictureOptions.fit = options.fit;
    pictureOptions.dither = options.dither;
    pictureOptions.workers = Workers();
    // Seconds become whole microseconds, so 2.5 gives 2500000. A negative duration, the default,
    // stays -1 for no limit.
    pictureOptions.durationUs = options.duration >= 0 ? llround(options.duration * 1e6) : -1;
    PicturePipeline pictures(&video, full, pictureOptions);
    auto failPictures = [&] {
        // An empty reason means that the pipeline ran out without a failure of its own, so the
        // message then says that there were no pictures.
        std::string reason = pictures.Error();
        Fail(options.input, reason.empty() ? "no pictures from the start on" : reason);
    };

    int frames = 0;
    StreamContent content;
    content.record = [&](const WalkEntry& entry, uint8_t* out) {
        // The picture goes straight into the writer's buffer. If Take cannot deliver it, the run
        // fails here rather than leaving the record unfilled.
        if (!pictures.Take(entry.frame, out)) failPictures();
        if (progress.Due()) {
            progress.Show("encode: %d frames, %.1f s of picture", entry.frame + 1,
                          full.starts[static_cast<size_t>(entry.frame)] / 1000.0);
        }
    };
    content.chunk = [&](int chunk, int length, uint8_t* out) {
        int64_t start = full.chunkStart[static_cast<size_t>(chunk)];
        int switchFrame = full.chunkSwitch[static_cast<size_t>(chunk)];
        // A negative switchFrame means that the chunk has none, so Has is not asked. If the
        // pictures end before that frame, the start in the full plan relies on a frame the movie
        // will not have, and it is worked out again.
        if (switchFrame >= 0 && !pictures.Has(switchFrame)) {
            start = ChunkStartIn(full, chunk, switchFrame);
        }
        // Samples arrive signed and are turned one by one into the stream's raw byte form below.
        std::vector<int8_t> values(static_cast<size_t>(length));
        if (!sound.Read(start, length, values.data(), &error)) Fail(soundFile, error);
        for (int i = 0; i < length; ++i) out[i] = EncodeRawSample(values[static_cast<size_t>(i)]);
    };
    auto endProgress = [&] {
        // frames is captured by reference and read when this runs. Frames count from 0, so after
        // three of them starts[3], where the next would begin, is the length of the movie; the
        // plan therefore needs one start more than it has frames.
        progress.End("encode: %d frames, %.1f s of picture, %.1f s", frames,
                     full.starts[static_cast<size_t>(frames)] / 1000.0, progress.Elapsed());
    };
    try {
        NameSubject(options.out, [&] {
            WriteFileWhole(options.out, [&](WholeFile& file) {
                // The writer gets a question, whether a given frame exists, instead of a final
                // count. That lets it write while the pictures are still being made.
                WriteStreamAsItComes(
                    kind, full.frames, [&](int frame) { return pictures.Has(frame); }, content,
                    [&file](const uint8_t* data, size_t size) {
                        file.Write(data, size);
                        return true;
                    },
                    &frames);
                // Has answers only yes or no, so an input that ended and a decoder that failed
                // look alike to the writer. The check sits inside WriteFileWhole's callback so
                // that a failure leaves before the file is completed, and a movie cut short by an
                // error does not become OUT.
                if (frames == 0 || !pictures.Error().empty()) failPictures();
            });
        });
    } catch (const Failure&) {
        // The progress line is closed before the failure travels on, so that its message does not
        // run into it.
        endProgress();
        throw;
    }
    endProgress();
    // Planned again for the frames really written, so that the length and the departures told
    // below belong to this movie and not to the full plan.
    const EncodeSchedule plan = PlanStream(kind, frames);
    // Read after the writing, since the samples pass through chunk by chunk while the stream is
    // written.
    const SoundLevel& level = sound.Level();

    if (options.verbose) {
        fprintf(stderr, "encode: %s, %d frames, %.3f s; sound %s at %u Hz\n", KindName(kind),
                frames, plan.starts.back() / 1000.0,
                found ? "resampled" : "silent (the input has none)", rate);
        fprintf(stderr, "encode: sound peak %.1f dBFS, %lld of %lld samples clipped\n",
                PeakDecibels(level.peak), static_cast<long long>(level.clipped),
                static_cast<long long>(level.samples));
        for (const std::string& departure : plan.departures) {
            fprintf(stderr, "encode: sound: %s\n", departure.c_str());
        }
    }
    // Told even without --verbose, and the exit code stays 0. The peak already includes the gain
    // in use, so the correction is added to it: with --gain 6 and a correction of -2.5 the line
    // suggests 3.5.
    if (level.clipped > 0) {
        fprintf(stderr,
                "veldrin-tool: warning: %s: %lld sound samples clipped (peak %+.1f dBFS); "
                "--gain %.1f keeps them\n",
                soundFile.c_str(), static_cast<long long>(level.clipped), PeakDecibels(level.peak),
                options.gain + GainToFit(level.peak));
    }
    return 0;
}

}  // namespace

// The arguments fill ToolCommand in the order of its fields, ending with the function to run. The
// help text is separate from the table in ParseOptions, so a changed option has to be changed in
// both.
VELDRIN_TOOL_COMMAND(
    encode, "encode",
    "INPUT -o OUT [--kind KIND] [--audio FILE] [--fit MODE] [--dither MODE]\n"
    "                      [--start T] [--duration T] [--gain DB] [--verbose] [-y | -n]",
    "turn any video into a movie the player plays",
    "INPUT is any file FFmpeg's libraries read (a video with or without sound, an\n"
    "image sequence such as pic%04d.png) or a folder of PNGs, taken in name order.\n"
    "OUT's name picks the kind as the player does (opn.stm, goodend.stm,\n"
    "badend.stm, live1.lms, live2.lms); --kind KIND (opening, ending, lms) writes\n"
    "one under any name. OUT is written whole or not at all.\n"
    "\n"
    "Each frame shows the input frame current at the frame's start on the player's\n"
    "clock, scaled to 256 x 112 (120 x 80 in an ending's small frames, 579-2078;\n"
    "128 x 128 for lms). Opening and ending frames get 15 colours of their own on\n"
    "the 12-bit grid, entry 0 black; lms frames the grey ramp, from luma. The\n"
    "sound is mixed down to one channel at the source's level (as ffmpeg -ac 1\n"
    "does) and resampled to 32000 Hz (11000 for lms), each chunk\n"
    "holding the soundtrack from the instant the player starts it. The movie ends\n"
    "with the input, or where the kind ends: lms at frame 5000, the others where\n"
    "32-bit offsets do (about 3.9 hours).\n"
    "\n"
    "An existing OUT is replaced with -y and kept with -n; without either the\n"
    "command asks on a terminal before it starts, and keeps it elsewhere.\n"
    "\n"
    "  --audio FILE   the soundtrack from FILE instead of INPUT\n"
    "  --fit MODE     letterbox (default), crop or stretch\n"
    "  --dither MODE  none (default: flat artwork, cartoons), ordered (a fixed\n"
    "                 pattern that stays put: photographs and film, moving or\n"
    "                 still) or fs (Floyd-Steinberg: the finest shades, for stills\n"
    "                 and slow pans; it crawls where the picture moves)\n"
    "  --start T      begin T seconds into the input\n"
    "  --duration T   take at most T seconds\n"
    "  --gain DB      raise (or, negative, lower) the sound by DB decibels; a sound\n"
    "                 that clips is told in one line with the gain that keeps it\n"
    "  --verbose      tell the sound's peak and clipped samples, and say where\n"
    "                 the schedule keeps the sound from being the\n"
    "                 soundtrack: an ending's frames 576-578 play the sound of 579\n"
    "                 on, which 579 queues again; lms frames 0-11 are silent\n",
    RunEncode);
