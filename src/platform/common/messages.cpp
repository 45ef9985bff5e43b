/*
 * Keeps one queue of posted messages and one pending quit for the whole process, both under a
 * single lock. PostMessageTo and PostQuitMessage change them and then wake the backend's loop;
 * GetMessageA drains them and turns to the idle hook when nothing waits. DispatchMessageA hands a
 * message to its window's procedure, and DefWindowProcA turns a close into the window's
 * destruction.
 */
#include "platform/common/messages.h"

#include <deque>
#include <mutex>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/window.h"

namespace common {

namespace {

std::mutex lock;  // guards the queue and the quit
std::deque<MSG> posted;
bool quitPosted = false;
int quitCode = 0;

void Arrive(const char* name) {
    common::MarkPlatformCall();
    if (messageHooks.arrive) messageHooks.arrive(name);
}

void Wake() {
    if (messageHooks.wake) messageHooks.wake();
}

// Empties the queue and forgets the quit, for a fresh process.
void ResetMessages() {
    std::lock_guard<std::mutex> hold(lock);
    posted.clear();
    quitPosted = false;
    quitCode = 0;
}

const Install installed({.reset = ResetMessages});

}  // namespace

void PostMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> hold(lock);
        MSG msg = {};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        posted.push_back(msg);
    }
    // Outside the lock, which is not recursive, so that the wake hook can reach the queue.
    Wake();
}

}  // namespace common

using namespace common;

BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    Arrive("GetMessageA");
    for (;;) {
        bool quit;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!posted.empty()) {
                *msg = posted.front();
                posted.pop_front();
                return TRUE;
            }
            // Looked at only when the queue is empty, so messages already posted are delivered
            // ahead of the quit.
            quit = quitPosted;
        }
        Idle next = quit ? Idle::kQuit : messageHooks.idle ? messageHooks.idle(msg) : Idle::kQuit;
        if (next == Idle::kMessage) return TRUE;
        if (next == Idle::kQuit) {
            // The code is read here, after the idle hook, which may have posted it. quitPosted
            // stays set, so a later call on an empty queue reports the quit again.
            std::lock_guard<std::mutex> hold(lock);
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = (WPARAM)quitCode;
            return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    Arrive("DispatchMessageA");
    WNDPROC proc = ProcOf(msg->hwnd);
    // An unknown or destroyed window has no procedure: its message is dropped with 0.
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    Arrive("PostQuitMessage");
    {
        std::lock_guard<std::mutex> hold(lock);
        quitPosted = true;
        quitCode = exitCode;
    }
    Wake();
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    Arrive("DefWindowProcA");
    // Closing destroys the window; everything else needs nothing here.
    if (message == WM_CLOSE) Destroy(window);
    return 0;
}
