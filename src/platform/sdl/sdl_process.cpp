// Process start-up, exit and the millisecond clock of the SDL backend.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/startup.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_box.h"
#include "platform/sdl/sdl_idle.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_seek.h"
#include "veldrin_version.h"

namespace {

// Ctrl-C and SIGTERM end the player at once, whatever it is doing: also while
// a message box waits for its OK, and with 128 plus the signal's number as a
// terminal program does, not the 0 of a closed window. They are blocked in
// every thread and taken by one thread of their own, so that ending runs the
// same way as every other exit.
sigset_t endingSignals;
pid_t playerPid;

// Set once the signal thread is about to wait, holding nothing.
std::mutex readyLock;
std::condition_variable readyChanged;
bool signalThreadReady = false;

void* EndOnSignal(void*) {
    {
        std::lock_guard<std::mutex> hold(readyLock);
        signalThreadReady = true;
    }
    readyChanged.notify_all();
    int signal = 0;
    while (sigwait(&endingSignals, &signal) != 0) {
    }
    ExitProcess((UINT)(128 + signal));
    return nullptr;
}

// SDL shows a message box from a forked child of its own, which has no such
// thread and keeps the signals blocked: it goes when the player goes.
void InForkedChild() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != playerPid) _exit(1);
}

// Until its thread runs, a signal ends the player with the same code straight
// away: nothing has been opened that needs closing yet.
void EndAtOnce(int signal) { _exit(128 + signal); }

void TakeEndingSignals() {
    sigemptyset(&endingSignals);
    sigaddset(&endingSignals, SIGINT);
    sigaddset(&endingSignals, SIGTERM);
    playerPid = getpid();
    pthread_atfork(nullptr, nullptr, InForkedChild);
    // SDL would turn them into a quit event, which closes the window (0).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction early = {};
    early.sa_handler = EndAtOnce;
    sigaction(SIGINT, &early, nullptr);
    sigaction(SIGTERM, &early, nullptr);
}

// Blocked from here on in this thread and every thread it starts, and taken
// by a thread of their own. Returns once that thread waits for them, so that
// a fork that follows never copies it half started.
void StartSignalThread() {
    pthread_sigmask(SIG_BLOCK, &endingSignals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EndOnSignal, nullptr) == 0) {
        pthread_detach(thread);
        std::unique_lock<std::mutex> hold(readyLock);
        readyChanged.wait(hold, [] { return signalThreadReady; });
    } else {
        // No thread to take them: the early handler goes on doing it.
        pthread_sigmask(SIG_UNBLOCK, &endingSignals, nullptr);
    }
}

std::mutex fontThreadLock;
pthread_t fontThread;
bool fontThreadRunning = false;

void StartFontThread() {
    std::lock_guard<std::mutex> hold(fontThreadLock);
    fontThreadRunning = pthread_create(
                            &fontThread, nullptr,
                            [](void*) -> void* {
                                SdlTextPreload();
                                return nullptr;
                            },
                            nullptr) == 0;
}

void JoinFontThread() {
    std::lock_guard<std::mutex> hold(fontThreadLock);
    if (fontThreadRunning) pthread_join(fontThread, nullptr);
    fontThreadRunning = false;
}

std::once_flag signalThreadStarted;
std::once_flag fontThreadStarted;

// The desktop entry's word before the files it hands on: a file manager gives
// each chosen file as an argument of its own, and a menu none.
const char kFromDesktop[] = "--desktop";

// The path the player plays first, started from the desktop: the first of the
// files whose name is a movie's and that opens, the others after it in turn
// (those before it are skipped, and only when all are, the first gets the
// player's own message). With no file, a window that asks for one.
std::string FromDesktop(int count, char** files) {
    std::vector<std::string> movies(files, files + count);
    if (movies.empty()) {
        switch (SdlIdleWindow(&movies)) {
            case SdlIdleEnd::kChosen:
                break;
            case SdlIdleEnd::kClosed:
                ExitProcess(0);
            case SdlIdleEnd::kNoWindow:
                ExitProcess((UINT)-1);
        }
    }
    size_t first = SdlFirstMovie(movies);
    if (first == movies.size()) first = 0;
    SdlQueueInTurn(std::vector<std::string>(movies.begin() + (ptrdiff_t)first + 1, movies.end()));
    return movies.empty() ? std::string() : movies[first];
}

}  // namespace

void SdlStartHelpers() {
    std::call_once(signalThreadStarted, StartSignalThread);
    // The font loads while the window comes up, off the path to the first
    // frame.
    std::call_once(fontThreadStarted, StartFontThread);
}

void SdlSpawnAttrs(posix_spawnattr_t* attr) {
    posix_spawnattr_init(attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attr, &none);
    posix_spawnattr_setsigdefault(attr, &endingSignals);
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void SdlEndOnSignal(int signal) {
    if (sigismember(&endingSignals, signal) == 1) ExitProcess((UINT)(128 + signal));
}

void SdlBeforeBox() {
    std::call_once(signalThreadStarted, StartSignalThread);
    // SDL shows the box from a forked child, which has only the forking
    // thread: one caught loading the font, inside the allocator or the font
    // library, would leave its locks held there for good.
    JoinFontThread();
}

void ExitProcess(UINT exitCode) {
    // The player's thread reaching its end while a seek starts it afresh.
    SdlSeekBeforeExit(exitCode);
    // Ending the process with the C library's exit under SDL's running
    // threads crashes now and then: stop the sound, flush every stream (the
    // disk sound driver's file too) and end at once.
    SdlWaveStopAll();
    SdlTraceHold(false);
    fflush(nullptr);
    _exit((int)(exitCode & 0xFF));
}

int main(int argc, char** argv) {
    // Ends at once, as the player does: what the box opened goes with it.
    if (argc == 5 && strcmp(argv[1], kSdlBoxWord) == 0)
        _exit(SdlBoxMain(argv[2], argv[3], argv[4]));
    // A desktop program answers these two words on a terminal. A movie is
    // known by its name, and neither word is one, so no movie is lost here.
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("veldrin %s\n", VELDRIN_VERSION);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf(
            "usage: veldrin FILE\n"
            "       veldrin --desktop [FILE...]\n\n"
            "Plays one movie (opn.stm, goodend.stm, badend.stm, live1.lms or live2.lms)\n"
            "in a window with its sound, then ends. The whole command line is the path.\n"
            "With --desktop, as the desktop entry starts it, each FILE is a path: they\n"
            "play in turn in one window; with none, the window asks for a movie to be\n"
            "dropped onto it or chosen with a click.\n\n"
            "Keys while a movie plays:\n"
            "  Alt+1 ... Alt+4                 show the movie at zoom 1 to 4\n"
            "  F11, Alt+Enter, a double-click  go fullscreen, or leave it\n"
            "  Esc                             leave fullscreen\n"
            "  Space                           pause, or resume\n"
            "  Left arrow, Right arrow         seek 5 seconds back or on\n"
            "  Up arrow, Down arrow            seek 60 seconds on or back\n"
            "  Home                            seek to the start\n"
            "  Full stop (.)                   pause and show the next frame\n"
            "  Comma (,)                       pause and show the frame before\n"
            "  [ and ]                         half or twice the speed (0.25x to 8x), muted away "
            "from 1x\n"
            "  Backspace                       the movie's own speed again\n"
            "  9 and 0                         volume down or up by a tenth\n"
            "  M                               mute, or unmute\n"
            "  S                               a screenshot, in the pictures folder\n"
            "  O                               show the position and the volume\n"
            "  Q, Ctrl+Q, Ctrl+W               close the window\n\n"
            "VELDRIN_ZOOM=N (1 to 8) sets the zoom the window starts at.\n"
            "man veldrin tells more.\n");
        return 0;
    }
    TakeEndingSignals();
    SdlTraceStart();
    const char* name = argc > 0 ? argv[0] : "veldrin";
    std::string commandLine;
    commandLine.append(1, '"').append(name, strlen(name)).append(1, '"');
    if (argc >= 2 && strcmp(argv[1], kFromDesktop) == 0) {
        commandLine.append(1, ' ').append(FromDesktop(argc - 2, argv + 2));
    } else {
        // Arguments arrive split; joined with single blanks they give back a
        // path with blanks whether or not the user quoted it.
        for (int i = 1; i < argc; ++i) commandLine.append(1, ' ').append(argv[i], strlen(argv[i]));
    }
    ExitProcess((UINT)common::StartWinMain(commandLine));
}
