// Process start-up, exit and the millisecond clock of the SDL backend.
#include <SDL.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {
std::string commandLine;
}

HMODULE GetModuleHandleA(LPCSTR) {
    static int module;
    return (HMODULE)&module;
}

LPSTR GetCommandLineA(void) { return commandLine.data(); }

void GetStartupInfoA(STARTUPINFOA* info) {
    memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
}

void ExitProcess(UINT exitCode) {
    // Ending the process with the C library's exit under SDL's running
    // threads crashes now and then: stop the sound, flush every stream (the
    // disk sound driver's file too) and end at once.
    SdlWaveStopAll();
    fflush(nullptr);
    _exit((int)(exitCode & 0xFF));
}

DWORD timeGetTime(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (DWORD)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

int main(int argc, char** argv) {
    // Arguments arrive split; joined with single blanks they give back a path
    // with blanks whether or not the user quoted it.
    const char* name = argc > 0 ? argv[0] : "veldrin";
    commandLine.append(1, '"').append(name, strlen(name)).append(1, '"');
    for (int i = 1; i < argc; ++i) commandLine.append(1, ' ').append(argv[i], strlen(argv[i]));
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    std::string text = CommandLineText(GetCommandLineA());
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, text.data(), show);
    ExitProcess((UINT)result);
}
