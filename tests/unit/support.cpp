#include "support.h"

#include "playback/playback.h"
#include "shell/shell.h"

void FreshProcess() {
    fake::Reset();
    g_mainWindow = nullptr;
    g_stream = 0;
    g_windowDC = nullptr;
    g_fullFrameLimit = kInitialFullFrameLimit;
    g_frameDC = nullptr;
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
