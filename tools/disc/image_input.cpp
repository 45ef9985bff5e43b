#include "disc/image_input.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/command.h"
#include "platform/capture/capture.h"

bool OpenImageMovieInput(const std::string& imagePath, const std::string& inner,
                         const std::string& kindOverride, MovieInput* input, std::string* error) {
    input->path = imagePath + "//" + inner;
    input->linkFolder.clear();
    DiscImage* image = OpenDiscImage(imagePath, error);
    if (!image) return false;
    const DiscFile* file = FindDiscFile(image, inner, error);
    bool ok = file != nullptr;
    std::string asName;
    if (ok && !kindOverride.empty()) {
        if (!ParseKind(kindOverride, &input->kind)) {
            *error = "--kind: '" + kindOverride + "' is not opening, ending, lms or a movie's name";
            ok = false;
        }
        asName = KindFileName(input->kind);
    } else if (ok && !file->movie) {
        *error = file->path + " is not named like a movie; give --kind";
        ok = false;
    } else if (ok) {
        input->kind = file->kind;
    }
    if (ok && file->size > INT32_MAX) {
        *error = "too large: the player's offsets are 32-bit";
        ok = false;
    }
    if (ok) {
        input->size = file->size;
        ok = ExtractToTempFolder(image, *file, asName, &input->linkFolder, &input->playPath, error);
        if (!ok) input->linkFolder.clear();
    }
    CloseDiscImage(image);
    return ok;
}

bool WalkMovie(const std::string& playPath, MovieLength* length, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = strerror(errno);
        return false;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        *error = strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        capture::Handlers handlers;
        std::string message;
        handlers.message = [&](const std::string& text, const std::string& caption) {
            message = MessageLine(text, caption);
        };
        capture::Result result = capture::Run(playPath, handlers);
        MovieLength found{result.frames, result.endMs};
        if (result.exitCode != 0) {
            found.frames = -1;
            message = message.substr(0, 200);
        }
        bool sent = write(fds[1], &found, sizeof found) == (ssize_t)sizeof found;
        if (found.frames < 0) sent = sent && write(fds[1], message.data(), message.size()) >= 0;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    MovieLength found;
    ssize_t got;
    do {
        got = read(fds[0], &found, sizeof found);
    } while (got < 0 && errno == EINTR);
    char said[256] = {0};
    if (got == (ssize_t)sizeof found && found.frames < 0) {
        ssize_t n = read(fds[0], said, sizeof said - 1);
        if (n < 0) said[0] = '\0';
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != (ssize_t)sizeof found || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the walk of the movie failed";
        return false;
    }
    if (found.frames < 0) {
        *error = said[0] ? said : "the player refused the movie";
        return false;
    }
    *length = found;
    return true;
}
