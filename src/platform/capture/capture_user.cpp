// The windows of the capture backend: records with a client-pixel array and
// nothing shown. Each copy to a window is a frame that goes to the run's
// frame handler.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/capture/capture_internal.h"
#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/messages.h"
#include "platform/common/pending_threads.h"
#include "platform/common/window.h"

namespace capture {
namespace {

struct Window : common::Window {
    std::vector<std::string> texts;  // drawn since the last copy
};

int framesCopied = 0;

common::Idle Idle(MSG*) {
    // The playback thread runs here, to its end or to the end of the process.
    if (common::RunPendingThreads()) return common::Idle::kAgain;
    // Nobody watches: once the thread is done, the window is closed.
    HWND open = common::FirstLiveWindow();
    if (!open) return common::Idle::kQuit;
    common::PostMessageTo(open, WM_CLOSE, 0, 0);
    return common::Idle::kAgain;
}

common::Window* Make() { return new Window; }

// The player changes its window's pixels only by copying a frame to it.
void Drawn(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    Frame frame;
    frame.index = framesCopied++;
    frame.timeMs = NowMs();
    frame.pixels = w->pixels.data();
    frame.width = w->clientWidth;
    frame.height = w->clientHeight;
    frame.texts = &w->texts;
    if (CurrentHandlers().frame) CurrentHandlers().frame(frame);
    w->texts.clear();
}

bool TakeBox(HWND, const char* text, const char* caption, UINT) {
    if (!CurrentHandlers().message) return false;
    CurrentHandlers().message(text, caption);
    return true;
}

void Reset() { framesCopied = 0; }

const common::WindowHooks kCaptureWindowHooks = {.make = Make, .drawn = Drawn, .takeBox = TakeBox};
const common::MessageHooks kCaptureMessageHooks = {.idle = Idle};
const common::Install installed({.window = &kCaptureWindowHooks,
                                 .messages = &kCaptureMessageHooks,
                                 .reset = Reset});

}  // namespace

int FramesCopied() { return framesCopied; }

}  // namespace capture

using namespace capture;

BOOL TextOutA(HDC dc, int, int, LPCSTR text, int length) {
    common::MarkPlatformCall();
    FlushBatchedPixels(dc);
    if (!dc || !text || length < 0) return FALSE;
    // The player's texts all lie below the client area of its window, so
    // they change no pixel of a frame; they are kept for the handler.
    if (dc->window) {
        std::lock_guard<std::mutex> hold(common::windowLock);
        Window* w = static_cast<Window*>(common::WindowOf(dc->window));
        if (w && !w->destroyed) w->texts.emplace_back(text, (size_t)length);
    }
    return TRUE;
}
