// Windows, messages, message boxes, threads, start-up and exit of the double.
#include <string.h>

#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/clock.h"
#include "platform/common/messages.h"
#include "platform/fake/fake.h"

namespace fake {

// Plugs the double into the shared window, message and clock code through hook tables, and records
// what passes through them. The shared code keeps the window and class tables; the lists here only
// look into them under its rules. Threads are noted but not run, time moves only when code here or
// a test moves it, and process exit becomes an exception a test can catch.
std::vector<std::string> calls;
std::vector<MessageBoxCall> messageBoxes;
const WindowList windows;
const ClassList classes;
std::vector<ThreadStart> threads;
// Stays -1 until a window is shown or hidden.
int showCommandSeen = -1;
bool failRegisterClass = false;
bool failCreateWindow = false;
bool closeWhenIdle = true;
DWORD clockMs = 0;
DWORD clockStepMs = 1;

size_t WindowList::size() const {
    std::lock_guard<std::mutex> hold(common::windowLock);
    return common::windows.size();
}

Window* WindowList::operator[](size_t i) const {
    std::lock_guard<std::mutex> hold(common::windowLock);
    // The cast holds because Make creates each record as a fake::Window. An index out of range
    // throws from at().
    return static_cast<Window*>(common::windows.at(i).get());
}

size_t ClassList::size() const { return common::ClassCount(); }

const WNDCLASSA& ClassList::operator[](size_t i) const { return common::ClassRecord(i); }

// Also finds destroyed windows, whose records stay in the table; an unknown handle gives null.
Window* WindowOf(HWND window) {
    std::lock_guard<std::mutex> hold(common::windowLock);
    return static_cast<Window*>(common::WindowOf(window));
}

// When nothing is posted: as if the user closed the window, if asked to.
static common::Idle Idle(MSG*) {
    // Closes one live window per idle poll. Once none is left, or when the knob is off, it reports
    // the quit instead.
    HWND open = closeWhenIdle ? common::FirstLiveWindow() : nullptr;
    if (!open) return common::Idle::kQuit;
    common::PostMessageTo(open, WM_CLOSE, 0, 0);
    return common::Idle::kAgain;
}

static void ArriveMessage(const char* name) {
    if (strcmp(name, "PostQuitMessage") == 0) calls.push_back(name);
}

// Records the player's window calls; the pixels' lock is the shared drawing
// code's, not the player's. The knobs fail what they name.
static bool ArriveWindow(const char* name) {
    if (strcmp(name, "LockWindowPixels") == 0 || strcmp(name, "UnlockWindowPixels") == 0) {
        return true;
    }
    // Recorded before the knobs are checked, so a call made to fail still appears in the list.
    calls.push_back(name);
    if (strcmp(name, "RegisterClassA") == 0) return !failRegisterClass;
    if (strcmp(name, "CreateWindowExA") == 0) return !failCreateWindow;
    return true;
}

static common::Window* Make() { return new Window; }

// Notes the outer size, such as "640x480", whenever a window is placed while not visible, whether
// or not it also moved.
static void Placed(common::Window* record, bool) {
    Window* w = static_cast<Window*>(record);
    if (!w->visible)
        w->sizeChangesWhileHidden.push_back(std::to_string(w->width) + "x" +
                                            std::to_string(w->height));
}

static void Shown(common::Window*, int showCommand) { showCommandSeen = showCommand; }

static bool TakeBox(HWND owner, const char* text, const char* caption, UINT type) {
    messageBoxes.push_back({owner, text, caption, type});
    // Claiming the box keeps its text off stderr.
    return true;
}

// Each reading steps the clock, polled or not.
static DWORD Read(bool) {
    // Returns the time before the step: at 100 with a step of 1, the caller gets 100 and the next
    // reading gives 101.
    DWORD now = clockMs;
    clockMs += clockStepMs;
    return now;
}

// Leaves the windows and classes alone, since they live in the shared tables and not here.
static void Reset() {
    calls.clear();
    messageBoxes.clear();
    threads.clear();
    showCommandSeen = -1;
    failRegisterClass = false;
    failCreateWindow = false;
    closeWhenIdle = true;
    clockMs = 0;
    clockStepMs = 1;
}

const common::WindowHooks kFakeWindowHooks = {
    .arrive = ArriveWindow, .make = Make, .placed = Placed, .shown = Shown, .takeBox = TakeBox};
const common::MessageHooks kFakeMessageHooks = {.arrive = ArriveMessage, .idle = Idle};
const common::ClockHooks kFakeClockHooks = {.read = Read};
static const common::Install installed({.window = &kFakeWindowHooks,
                                        .messages = &kFakeMessageHooks,
                                        .clock = &kFakeClockHooks,
                                        .reset = Reset});

}  // namespace fake

using namespace fake;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD, LPDWORD threadId) {
    // Never calls start; a test can run it from the recorded entry. The handle and thread id are
    // the count so far, so the first is 1 and no handle is null.
    calls.push_back("CreateThread");
    threads.push_back({start, param});
    if (threadId) *threadId = (DWORD)threads.size();
    return (HANDLE)(UINT_PTR)threads.size();
}

void ExitProcess(UINT exitCode) {
    calls.push_back("ExitProcess");
    // Throwing keeps the promise that the call does not return, so callers such as GdiHook go no
    // further, and the test process lives on.
    throw ProcessExit{(int)exitCode};
}
