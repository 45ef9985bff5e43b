// The message queue and loop off Windows: posted messages, the quit, and the
// default handling, decided here for every backend (the windows themselves
// are window.h's). A backend supplies through MessageHooks what GetMessageA
// does when nothing is posted and how a post wakes its loop.
#pragma once

#include "platform/platform.h"

namespace common {

// What GetMessageA does when nothing is posted and no quit is pending.
enum class Idle {
    kMessage,  // the hook filled in a message to return
    kAgain,    // look at the queue again (the hook may have posted)
    kQuit,     // report the quit now, with the code posted so far
};

struct MessageHooks {
    // On entry to each call, by name (null: nothing to note).
    void (*arrive)(const char* name) = nullptr;
    Idle (*idle)(MSG* msg) = nullptr;
    // A message was posted, from any thread: the loop should look.
    void (*wake)() = nullptr;
};

extern MessageHooks messageHooks;

// Posts a message to a window's queue, from any thread.
void PostMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace common
