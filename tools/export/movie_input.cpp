/*
 * Turns the path a user gives into a file the player can open under a name that tells its kind,
 * then plays it and judges how the run ended. OpenMovieInput fills a MovieInput by copying out of
 * a disc image, by linking, or by taking the path as it is. RunPlayer plays its playPath and keeps
 * the last message box, which CheckPlayerEnd turns into the reason of a Failure. A link or copy
 * lies in the input's own folder, so the input must stay open until the player has opened the
 * movie.
 */
#include "export/movie_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/interrupt.h"
#include "common/kinds.h"
#include "common/text.h"
#include "disc/disc_image.h"
#include "format/stream_names.h"
#include "process_reset.h"

namespace {

// A movie inside a disc image: copied out into the private folder under the
// name its kind is played under, never under a name from the image.
void OpenImageMovieInput(const std::string& imagePath, const std::string& inner,
                         const std::string& kindOverride, MovieInput* input) {
    input->path = imagePath + "//" + inner;
    DiscImagePtr image = OpenDiscImage(imagePath);
    ReportDiscNotes(image.get(), imagePath);
    const DiscFile& file = FindDiscFile(image.get(), inner);
    if (!kindOverride.empty()) {
        input->kind = KindOf(kindOverride);
    } else if (!file.movie) {
        Fail(file.path + " is not named like a movie; give --kind");
    } else {
        input->kind = file.kind;
    }
    // Checked before the copy, so that a movie too large to play is not written out first.
    if (file.size > INT32_MAX) Fail("too large: the player's offsets are 32-bit");
    input->size = file.size;
    // An override also decides the copy's name, since the player goes by the name.
    std::string played = kindOverride.empty() ? PlayedName(file) : KindFileName(input->kind);
    input->playPath = CopyToPrivateFolder(image.get(), file, played, &input->folder);
}

}  // namespace

void OpenMovieInput(const std::string& path, const std::string& kindOverride, MovieInput* input) {
    std::string image, inner;
    if (SplitImagePath(path, &image, &inner)) {
        OpenImageMovieInput(image, inner, kindOverride, input);
        return;
    }
    input->path = path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(strerror(errno));
    struct stat st;
    // A folder opens for reading too, so the type has to be checked as well.
    bool isFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!isFile) Fail("not a movie file");
    input->size = (int64_t)st.st_size;
    if (input->size > INT32_MAX) Fail("too large: the player's offsets are 32-bit");
    input->playPath = path;
    if (kindOverride.empty()) {
        int kind = StreamKindOfName(path.c_str());
        if (kind == kNoStreamKind) {
            Fail(
                "not named like a movie (opn.stm, goodend.stm, badend.stm, live1.lms, "
                "live2.lms); give --kind");
        }
        input->kind = (StreamKind)kind;
        return;
    }
    input->kind = KindOf(kindOverride);
    // The player knows a movie only by its name: give it a link named for the kind.
    char* absolute = realpath(path.c_str(), nullptr);
    if (!absolute) Fail(strerror(errno));
    std::string target = absolute;
    free(absolute);
    // The absolute target holds whatever folder the link lies in.
    input->playPath = input->folder.Link(KindFileName(input->kind), target);
}

MovieInput::~MovieInput() { CloseMovieInput(this); }

void CloseMovieInput(MovieInput* input) { input->folder.Remove(); }

PlayerRun RunPlayer(const MovieInput& input, capture::Handlers handlers) {
    PlayerRun run;
    // The handlers are this function's own copy, so the caller's message handler stays as it was.
    // A later box replaces an earlier one.
    handlers.message = [&](const std::string& text, const std::string& caption) {
        run.message = MessageLine(text, caption);
    };
    run.result = capture::Run(input.playPath, handlers);
    return run;
}

void CheckPlayerEnd(const PlayerRun& run, const std::string& subject) {
    int exitCode = run.result.exitCode;
    if (exitCode == 0) return;
    std::string reason = run.message.empty()
                             ? "the player ended with exit code " + std::to_string(exitCode)
                             : run.message;
    // An exit status keeps only the low byte: 256 would read as success, so it becomes 1, while -1
    // becomes 255.
    throw Failure{subject, reason, (exitCode & 0xFF) != 0 ? exitCode & 0xFF : 1};
}

int CountFrames(const MovieInput& input) {
    struct Interrupted {};
    capture::Handlers handlers;
    // An interrupt stops the walk at the next frame.
    handlers.frame = [](const capture::Frame&) {
        // Throwing ends the run early: it leaves through RunPlayer to the catch below, and frames
        // stays -1.
        if (InterruptSignal() != 0) throw Interrupted{};
    };
    // A walk of its own, in a fresh state, and a fresh state after it for
    // the run that follows.
    ResetProcess();
    int frames = -1;
    try {
        PlayerRun run = RunPlayer(input, handlers);
        if (run.result.exitCode == 0) frames = run.result.frames;
    } catch (const Interrupted&) {
    }
    // Reached after an interrupt too, since the catch swallows it.
    ResetProcess();
    return frames;
}
