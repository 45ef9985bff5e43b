#include "disc/image_input.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/kinds.h"
#include "platform/capture/capture.h"

void OpenImageMovieInput(const std::string& imagePath, const std::string& inner,
                         const std::string& kindOverride, MovieInput* input) {
    input->path = imagePath + "//" + inner;
    input->linkFolder.clear();
    DiscImagePtr image = OpenDiscImage(imagePath);
    const DiscFile& file = FindDiscFile(image.get(), inner);
    std::string asName;
    if (!kindOverride.empty()) {
        if (!ParseKind(kindOverride, &input->kind)) {
            Fail("--kind: '" + kindOverride + "' is not opening, ending, lms or a movie's name");
        }
        asName = KindFileName(input->kind);
    } else if (!file.movie) {
        Fail(file.path + " is not named like a movie; give --kind");
    } else {
        input->kind = file.kind;
    }
    if (file.size > INT32_MAX) Fail("too large: the player's offsets are 32-bit");
    input->size = file.size;
    ExtractToTempFolder(image.get(), file, asName, &input->linkFolder, &input->playPath);
}

bool WalkMovie(const std::string& playPath, MovieLength* length) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        capture::Handlers handlers;
        handlers.message = [](const std::string&, const std::string&) {};
        capture::Result result = capture::Run(playPath, handlers);
        MovieLength found{result.exitCode == 0 ? result.frames : -1, result.endMs};
        bool sent = write(fds[1], &found, sizeof found) == (ssize_t)sizeof found;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    MovieLength found;
    ssize_t got;
    do {
        got = read(fds[0], &found, sizeof found);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != (ssize_t)sizeof found || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    if (found.frames < 0) return false;
    *length = found;
    return true;
}
