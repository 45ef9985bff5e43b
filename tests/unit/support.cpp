/*
 * Resets the fake platform and the player's globals between runs, turns a whole WinMain run into
 * an exit code, and creates plain windows for tests.
 */
#include "support.h"

#include "process_reset.h"

bool failNextAlloc = false;

void FreshProcess() {
    ResetProcess();
    failNextAlloc = false;
}

int RunWinMain(const std::string& text) {
    // WinMain takes a writable command line, so it gets a terminated copy.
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
