/*
 * Runs a desktop file chooser as a child process and turns what it prints into one SDL event.
 * SdlChooserOpen spawns the program with its standard output on a pipe, and a detached thread in
 * Collect reads that pipe to its end, reaps the child and pushes the event with the paths. Both
 * sides share `running`, the child's process id, where zero means that none is open.
 */
#include "platform/sdl/sdl_chooser.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_internal.h"

extern char** environ;

namespace {

const char kTitle[] = "Choose a movie to play";

std::atomic<pid_t> running{0};

std::string OnPath(const char* name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    // The `<=` lets an empty last entry count, and an empty entry means the current directory.
    // With "/bin:" the first pass ends at 4, start becomes 5, the size, and one more pass tries
    // "./" plus the name.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
        start = end + 1;
    }
    return "";
}

// The chooser's command line: several files at once, one a line, the movies'
// names offered first.
std::vector<std::string> CommandLine() {
    std::string zenity = OnPath("zenity");
    if (!zenity.empty())
        return {zenity,
                "--file-selection",
                "--multiple",
                "--separator=\n",
                std::string("--title=") + kTitle,
                "--file-filter=Movies | *.stm *.STM *.lms *.LMS",
                "--file-filter=All files | *"};
    std::string kdialog = OnPath("kdialog");
    if (!kdialog.empty())
        return {kdialog,      "--title",
                kTitle,       "--getopenfilename",
                ".",          "*.stm *.STM *.lms *.LMS|Movies",
                "--multiple", "--separate-output"};
    return {};
}

// Reads what the chooser prints until it ends, then hands the paths on.
void Collect(int fd, pid_t child, Uint32 doneEvent) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, (size_t)n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t expected = child;
    // Cleared only if it still holds this child: SdlChooserClose may have zeroed it and a later
    // open put a new child there.
    running.compare_exchange_strong(expected, 0);
    auto* paths = new std::vector<std::string>;
    // A cancelled chooser ends with a failure and prints nothing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            // Empty lines are passed over. "/a\n/b\n" gives "/a" from 0 to 2 and "/b" from 3 to 5,
            // then start is 6, the size, and the loop ends.
            if (end > start) paths->push_back(out.substr(start, end - start));
            start = end + 1;
        }
    }
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = doneEvent;
    ev.user.data1 = paths;
    // Anything but 1 means the event was not queued, so no receiver will delete the list.
    if (SDL_PushEvent(&ev) != 1) delete paths;
}

}  // namespace

bool SdlChooserFound() { return !CommandLine().empty(); }

bool SdlChooserOpen(Uint32 doneEvent) {
    if (running.load() != 0) return false;
    std::vector<std::string> words = CommandLine();
    if (words.empty()) return false;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    SdlSpawnAttrs(&attr);
    pid_t child = 0;
    int rc = posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // While the player held a write end, Collect's read would never see the end of the output.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    // Set before the thread starts: the other way round, a chooser that ended at once could leave
    // its old id here and block every later open.
    running = child;
    std::thread(Collect, out[0], child, doneEvent).detach();
    return true;
}

void SdlChooserClose() {
    // Taking the id out makes a second close do nothing. Collect still reaps the child and pushes
    // its event.
    pid_t child = running.exchange(0);
    if (child > 0) kill(child, SIGTERM);
}
