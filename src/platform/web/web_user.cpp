// The windows, the message loop's idle and the message boxes of the web
// backend. A window is a canvas in the page's screen element, as large as
// its client area, shown at an integer zoom with its pixels kept square. A
// message box is a modal dialog element in the page, its text also on the
// console.
#include <emscripten.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/call_mark.h"
#include "platform/common/messages.h"
#include "platform/common/pending_threads.h"
#include "platform/common/window.h"
#include "platform/common/zoom.h"
#include "platform/web/web_internal.h"

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebCreateCanvas, (const char* title, int width, int height), {
    var canvas = document.createElement("canvas");
    canvas.className = "veldrin-window";
    canvas.title = UTF8ToString(title);
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", Module.veldrinLabel || canvas.title);
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    canvas.hidden = true;
    var screen = Module.veldrinScreen || document.body;
    screen.appendChild(canvas);
    Module.veldrinCanvases = Module.veldrinCanvases || [];
    Module.veldrinCanvases.push(canvas);
    return Module.veldrinCanvases.length - 1;
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebResizeCanvas, (int id, int width, int height, int zoom), {
    var canvas = Module.veldrinCanvases[id];
    if (canvas.width != Math.max(width, 1)) canvas.width = Math.max(width, 1);
    if (canvas.height != Math.max(height, 1)) canvas.height = Math.max(height, 1);
    // The height follows the width (the page may narrow it to fit a phone).
    canvas.style.width = (width * zoom) + "px";
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebShowCanvas, (int id, int show), {
    var canvas = Module.veldrinCanvases[id];
    var was = !canvas.hidden;
    canvas.hidden = !show;
    return was ? 1 : 0;
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebRemoveCanvas, (int id), { Module.veldrinCanvases[id].remove(); });

// COLORREF 0x00BBGGRR lies in memory as R, G, B, 0: the canvas's RGBA with
// the alpha filled in. The canvas is opaque, so that the compositor covers
// what lies under it rather than blending it, and desynchronized: a new
// picture reaches the screen without a frame of the page's compositor
// around it, which costs the browser more than the picture itself. It
// keeps one image to put.
EM_JS(void, WebPresent, (int id, const void* pixels, int width, int height), {
    if (width <= 0 || height <= 0) return;
    var canvas = Module.veldrinCanvases[id];
    var context = canvas.getContext("2d", {alpha: false, desynchronized: true});
    var image = canvas.veldrinImage;
    if (!image || image.width != width || image.height != height) {
        image = canvas.veldrinImage = context.createImageData(width, height);
    }
    var bytes = image.data;
    bytes.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
    for (var i = 3; i < bytes.length; i += 4) bytes[i] = 255;
    context.putImageData(image, 0, 0);
});
// clang-format on

// The space a window may fill: the screen element's width and the window's
// height below its top (so that the picture and what the page keeps under it,
// Module.veldrinBelow pixels or a function's answer, are in view), or the
// whole screen when it is full-screen.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebSpaceWidth, (), {
    var screen = Module.veldrinScreen;
    return document.fullscreenElement || !screen ? window.innerWidth : screen.clientWidth;
});
// clang-format on
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebSpaceHeight, (), {
    var screen = Module.veldrinScreen;
    if (document.fullscreenElement || !screen) return window.innerHeight;
    var top = screen.getBoundingClientRect().top + window.scrollY;
    var below = Module.veldrinBelow;
    if (typeof below === "function") below = below();
    return Math.max(0, Math.floor(window.innerHeight - top - (below || 0)));
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
EM_JS(int, WebMessageBox, (const char* textPtr, const char* captionPtr), {
    var text = UTF8ToString(textPtr);
    var caption = UTF8ToString(captionPtr);
    console.log(caption ? caption + ": " + text : text);
    return Asyncify.handleSleep(function(wakeUp) {
        var dialog = document.createElement("dialog");
        dialog.className = "veldrin-message";
        var title = document.createElement("h2");
        title.textContent = caption;
        title.id = "veldrin-message-title";
        var body = document.createElement("p");
        body.textContent = text;
        body.id = "veldrin-message-text";
        dialog.setAttribute("aria-labelledby", title.id);
        dialog.setAttribute("aria-describedby", body.id);
        var form = document.createElement("form");
        form.method = "dialog";
        var ok = document.createElement("button");
        ok.textContent = "OK";
        ok.value = "ok";
        form.appendChild(ok);
        dialog.append(title, body, form);
        dialog.addEventListener("close", function() {
            dialog.remove();
            if (!Module.veldrinAbandoned) Module.veldrinWake(wakeUp, 1);
        });
        document.body.appendChild(dialog);
        dialog.showModal();
        ok.focus();
        Module.veldrinDialog = dialog;
    });
});
// clang-format on

// The first picture is on the canvas: the movie is playing.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebStarted, (), {
    if (Module.onVeldrinStarted) Module.onVeldrinStarted();
});
// clang-format on

// Waits for the page while nothing is posted.
// JavaScript, which clang-format would break:
// clang-format off
EM_JS(void, WebIdle, (), {
    return Asyncify.handleSleep(function(wakeUp) {
        setTimeout(function() {
            if (!Module.veldrinAbandoned) Module.veldrinWake(wakeUp, 0);
        }, 100);
    });
});
// clang-format on

// JavaScript, which clang-format would break:
// clang-format off
WEB_TRACE(EM_JS(void, WebTraceEvent, (const char* what, int value), {
    var event = [UTF8ToString(what), value];
    (Module.veldrinTrace = Module.veldrinTrace || []).push(event);
    if (Module.veldrinOnTrace) Module.veldrinOnTrace(event);
});)
// clang-format on

namespace web {
namespace {

struct Window : common::Window {
    int canvas = -1;
};

int framesCopied = 0;
int zoomAsked = 0;  // 0: the largest that fits

void Place(Window* w) {
    int zoom = zoomAsked > 0 ? common::ClampZoom(zoomAsked)
                             : common::FitZoom(w->clientWidth, w->clientHeight, WebSpaceWidth(),
                                               WebSpaceHeight());
    WebResizeCanvas(w->canvas, w->clientWidth, w->clientHeight, zoom);
}

void Present(Window* w) {
    w->dirty = false;
    WebPresent(w->canvas, w->pixels.data(), w->clientWidth, w->clientHeight);
}

common::Window* Make() { return new Window; }

bool Create(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    w->canvas = WebCreateCanvas(w->title.c_str(), w->clientWidth, w->clientHeight);
    Place(w);
    Present(w);
    return true;
}

// A new size erased the store: the canvas follows it.
void Placed(common::Window* record, bool) {
    Window* w = static_cast<Window*>(record);
    Place(w);
    Present(w);
}

void Shown(common::Window* record, int) {
    Window* w = static_cast<Window*>(record);
    WebShowCanvas(w->canvas, w->visible ? 1 : 0);
    // Shown, it has a size on the page to fit.
    Place(w);
}

void Destroyed(common::Window* record) { WebRemoveCanvas(static_cast<Window*>(record)->canvas); }

void Update(common::Window* record) {
    Window* w = static_cast<Window*>(record);
    if (w->dirty) Present(w);
}

// Put on the canvas now: the browser shows it at the next yield.
void Drawn(common::Window* record) {
    Present(static_cast<Window*>(record));
    HoldStarts();
    WEB_TRACE(WebTraceEvent("f", framesCopied);)
    if (framesCopied == 0) WebStarted();
    ++framesCopied;
}

bool TakeBox(HWND, const char* text, const char* caption, UINT) {
    WebMessageBox(text, caption);
    return true;
}

common::Idle Idle(MSG*) {
    // The playback thread runs here, to its end or to the end of the process.
    if (common::RunPendingThreads()) return common::Idle::kAgain;
    // A thread that ended on a failed copy leaves the window up, as it was.
    WebIdle();
    return common::Idle::kAgain;
}

const common::WindowHooks kWebWindowHooks = {.make = Make,
                                             .create = Create,
                                             .placed = Placed,
                                             .shown = Shown,
                                             .destroyed = Destroyed,
                                             .update = Update,
                                             .drawn = Drawn,
                                             .takeBox = TakeBox};
const common::MessageHooks kWebMessageHooks = {.idle = Idle};
const common::Install installed({.window = &kWebWindowHooks, .messages = &kWebMessageHooks});

}  // namespace

int FramesCopied() { return framesCopied; }

}  // namespace web

using namespace web;

// The page's picture saving: which frame the canvas shows (-1: none yet).
extern "C" EMSCRIPTEN_KEEPALIVE int WebFrameShown() { return framesCopied - 1; }

// The page's zoom selector: a zoom of 1 to 16, or 0 for the largest that fits.
extern "C" EMSCRIPTEN_KEEPALIVE void WebSetZoom(int zoom) {
    zoomAsked = zoom;
    std::vector<Window*> live;
    {
        std::lock_guard<std::mutex> hold(common::windowLock);
        for (auto& w : common::windows) {
            if (!w->destroyed) live.push_back(static_cast<Window*>(w.get()));
        }
    }
    for (Window* w : live) Place(w);
}

BOOL TextOutA(HDC dc, int, int, LPCSTR text, int length) {
    common::MarkPlatformCall();
    FlushBatchedPixels(dc);
    if (!dc || !text || length < 0) return FALSE;
    // The player's texts all lie below the client area of its window, so
    // they change no pixel that the canvas shows.
    WEB_TRACE(WebTraceEvent("t", length);)
    return TRUE;
}
