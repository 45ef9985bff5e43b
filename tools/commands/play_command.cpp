// veldrin-tool play: watch a movie straight from a disc image. The movie is
// copied into a private folder under the known movie name it bears (the
// player knows a movie by its name), the player runs on the copy, and the
// folder goes afterwards.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/command.h"
#include "common/interrupt.h"
#include "disc/disc_image.h"

namespace {

volatile sig_atomic_t g_playerPid = 0;

// A signal that would end veldrin-tool goes to the player instead, so that
// the wait below returns and the copy is removed.
void PassOn(int signal) {
    if (g_playerPid > 0) kill((pid_t)g_playerPid, signal);
}

// The player installed beside veldrin-tool, else the one on PATH.
std::string PlayerProgram() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string beside = self;
        beside = beside.substr(0, beside.rfind('/') + 1) + "veldrin";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "veldrin";
}

int RunPlay(const std::vector<std::string>& args) {
    std::vector<std::string> words = ParseArgs(args, {});
    if (words.empty() || words.size() > 2) UsageError("play takes IMAGE [NAME]");
    const std::string& path = words[0];
    PrivateFolder folder;
    std::string copy;
    // A signal during the copy stops it, and the copy goes.
    CatchInterrupts();
    NameSubject(path, [&] {
        DiscImagePtr image = OpenDiscImage(path);
        ReportDiscNotes(image.get(), path);
        const DiscFile* file = nullptr;
        if (words.size() == 2) {
            file = &FindDiscFile(image.get(), words[1]);
        } else {
            for (const DiscFile& candidate : DiscFiles(image.get())) {
                if (candidate.movie) {
                    file = &candidate;
                    break;
                }
            }
            if (!file) Fail("no movies in the image");
        }
        // Refused before a byte is copied, as the player would refuse it.
        if (file->size > INT32_MAX) {
            Fail(file->path + ": too large: the player's offsets are 32-bit");
        }
        if (!file->movie) Fail(file->path + " is not named like a movie");
        copy = CopyToPrivateFolder(image.get(), *file, PlayedName(*file), &folder);
        StopIfInterrupted();
    });

    struct sigaction pass = {};
    pass.sa_handler = PassOn;
    sigemptyset(&pass.sa_mask);
    struct sigaction old[3];
    const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &pass, &old[i]);

    // Held back until the player's id is known, so none is lost in between.
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    std::string program = PlayerProgram();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execlp(program.c_str(), program.c_str(), copy.c_str(), (char*)nullptr);
        fprintf(stderr, "veldrin-tool: %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    if (child > 0) g_playerPid = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int code = 0;
    std::string forkError = child < 0 ? strerror(errno) : "";
    if (child >= 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        g_playerPid = 0;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    folder.Remove();
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
    if (child < 0) Fail(program, forkError);
    return code;
}

}  // namespace

VELDRIN_TOOL_COMMAND(play, "play", "IMAGE [NAME]", "play a movie straight from a disc image",
                     "Copies NAME (a path inside the image, or the name of one movie; the\n"
                     "first movie when not given) into a private temporary folder under the\n"
                     "movie's name and runs the player on it: the veldrin beside veldrin-tool,\n"
                     "else the one on PATH. Ends with the player's exit code (128 + N after\n"
                     "signal N) and removes the folder, however the player ends.\n",
                     RunPlay);
