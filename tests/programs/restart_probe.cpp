// The player's way of ending on a close, while the sound device restarts
// without a pause, for test_close.py:
//   restart_probe KIND
// shows a window titled "RESTART PROBE", opens the sound for KIND (0, 1 or
// 2) as the playback thread does, and then restarts the device on a second
// thread over and over, each time with a fresh chunk, until the window is
// closed. The main thread runs the message loop and returns from WinMain as
// the player does, so the SDL backend ends the process while a restart is
// under way on the other thread.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/platform.h"
#include "sound/sound.h"

namespace {

constexpr char kTitle[] = "RESTART PROBE";

LRESULT CALLBACK ProbeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI Restarts(LPVOID param) {
    DWORD count = (DWORD)(UINT_PTR)param;
    BYTE raw[kRawAudioSize];
    uint32_t state = 1;
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            raw[i] = (BYTE)(state >> 16);
        }
        QueueSoundChunk(raw, count);
        // A breath between restarts, so that the device's notifications do
        // not pile up in front of the close.
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
    int kind = atoi(commandLine);
    if (kind < 0 || kind >= kStreamKindCount) return 2;
    WNDCLASSA wndClass = {};
    wndClass.lpfnWndProc = ProbeWndProc;
    wndClass.lpszClassName = kTitle;
    if (!RegisterClassA(&wndClass)) return 3;
    g_mainWindow = CreateWindowExA(0, kTitle, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 264,
                                   139, nullptr, nullptr, instance, nullptr);
    if (!g_mainWindow) return 4;
    ShowWindow(g_mainWindow, show);
    UpdateWindow(g_mainWindow);

    // The start-up order of the playback thread, then restarts at the size
    // of the kind's chunks.
    const StreamParams& p = ParamsOf((StreamKind)kind);
    OpenSound((StreamKind)kind);
    memset(g_pcmBufferB, 0, kPcmBufferSize / 2);
    QueueSoundChunk(g_rawAudio, kFirstChunkSamples);
    SubmitSoundBuffer();
    DWORD threadId;
    CreateThread(nullptr, 0, Restarts, (LPVOID)(UINT_PTR)p.chunkBytes, 0, &threadId);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
