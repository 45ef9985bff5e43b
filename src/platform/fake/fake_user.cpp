// Windows, messages, message boxes, threads, start-up and exit of the double.
#include <string.h>


#include "platform/common/messages.h"
#include "platform/fake/fake.h"

namespace fake {

std::vector<std::string> calls;
std::vector<MessageBoxCall> messageBoxes;
std::vector<std::unique_ptr<Window>> windows;
std::vector<WNDCLASSA> classes;
std::vector<ThreadStart> threads;
int showCommandSeen = -1;
bool failRegisterClass = false;
bool failCreateWindow = false;
bool closeWhenIdle = true;
DWORD clockMs = 0;
DWORD clockStepMs = 1;


static std::vector<void (*)()>& Resets() {
    static std::vector<void (*)()> resets;
    return resets;
}

void RegisterReset(void (*reset)()) { Resets().push_back(reset); }

void ResetUser() {
    calls.clear();
    messageBoxes.clear();
    windows.clear();
    classes.clear();
    threads.clear();
    showCommandSeen = -1;
    failRegisterClass = false;
    failCreateWindow = false;
    closeWhenIdle = true;
    clockMs = 0;
    clockStepMs = 1;
    common::ResetMessages();
}

void Reset() {
    ResetUser();
    for (auto reset : Resets()) reset();
}

Window* WindowOf(HWND window) {
    for (auto& w : windows) {
        if ((HWND)w.get() == window) return w.get();
    }
    return nullptr;
}

static WNDPROC ProcOf(HWND window) {
    Window* w = WindowOf(window);
    return w && !w->destroyed ? w->proc : nullptr;
}

static WNDPROC Destroy(HWND window) {
    Window* w = WindowOf(window);
    if (!w || w->destroyed) return nullptr;
    w->destroyed = true;
    w->visible = false;
    return w->proc;
}

// When nothing is posted: as if the user closed the window, if asked to.
static common::Idle Idle(MSG*) {
    if (closeWhenIdle) {
        for (auto& w : windows) {
            if (!w->destroyed) {
                common::PostMessageTo((HWND)w.get(), WM_CLOSE, 0, 0);
                return common::Idle::kAgain;
            }
        }
    }
    return common::Idle::kQuit;
}

static void Arrive(const char* name) {
    if (strcmp(name, "PostQuitMessage") == 0) calls.push_back(name);
}

static const bool hooked =
    (common::messageHooks = {Arrive, ProcOf, Destroy, Idle, nullptr}, true);

}  // namespace fake

using namespace fake;

WORD RegisterClassA(const WNDCLASSA* wndClass) {
    calls.push_back("RegisterClassA");
    if (failRegisterClass) return 0;
    classes.push_back(*wndClass);
    return (WORD)classes.size();
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    calls.push_back("CreateWindowExA");
    if (failCreateWindow) return nullptr;
    WNDPROC proc = nullptr;
    for (auto& c : classes) {
        if (strcmp(c.lpszClassName, className) == 0) proc = c.lpfnWndProc;
    }
    if (proc == nullptr) return nullptr;
    auto w = std::make_unique<Window>();
    w->className = className;
    w->title = windowName;
    w->style = style;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->proc = proc;
    windows.push_back(std::move(w));
    return (HWND)windows.back().get();
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    calls.push_back("SetWindowPos");
    Window* w = WindowOf(window);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    w->width = cx;
    w->height = cy;
    if (!w->visible)
        w->sizeChangesWhileHidden.push_back(std::to_string(cx) + "x" + std::to_string(cy));
    return TRUE;
}

BOOL ShowWindow(HWND window, int showCommand) {
    calls.push_back("ShowWindow");
    showCommandSeen = showCommand;
    Window* w = WindowOf(window);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible;
    w->visible = showCommand != SW_HIDE;
    return wasVisible;
}

BOOL UpdateWindow(HWND) {
    calls.push_back("UpdateWindow");
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    calls.push_back("MessageBoxA");
    messageBoxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    return 1;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD, LPDWORD threadId) {
    calls.push_back("CreateThread");
    threads.push_back({start, param});
    if (threadId) *threadId = (DWORD)threads.size();
    return (HANDLE)(UINT_PTR)threads.size();
}

void ExitProcess(UINT exitCode) {
    calls.push_back("ExitProcess");
    throw ProcessExit{(int)exitCode};
}

DWORD timeGetTime(void) {
    DWORD now = clockMs;
    clockMs += clockStepMs;
    return now;
}
