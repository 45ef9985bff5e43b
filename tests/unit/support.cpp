#include "support.h"

#include <stdlib.h>
#include <string.h>

#include "playback/playback.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "video/video.h"

bool failNextAlloc = false;

void FreshProcess() {
    fake::Reset();
    g_mainWindow = nullptr;
    g_stream = 0;
    g_windowDC = nullptr;
    g_fullFrameLimit = kInitialFullFrameLimit;
    g_frameDC = nullptr;
    failNextAlloc = false;
    g_waveOut = nullptr;
    free(g_waveHeader);
    g_waveHeader = nullptr;
    memset(g_pcmBufferA, 0, sizeof g_pcmBufferA);
    memset(g_pcmBufferB, 0, sizeof g_pcmBufferB);
    g_fillToggle = 0;
    g_submitToggle = 0;
    memset(g_rawAudio, 0, sizeof g_rawAudio);
    g_frameCount = 0;
}

int RunWinMain(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    try {
        return WinMain(GetModuleHandleA(nullptr), nullptr, buffer.data(), SW_SHOWDEFAULT);
    } catch (const fake::ProcessExit& e) {
        return e.code;
    }
}

HWND MakeTestWindow(int width, int height) {
    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = DefWindowProcA;
    wndClass.lpszClassName = "TEST";
    RegisterClassA(&wndClass);
    return CreateWindowExA(0, "TEST", "TEST", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}
