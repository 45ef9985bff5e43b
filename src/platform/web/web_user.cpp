// Windows, the message loop, message boxes and the window's pixels of the
// web backend. A window is a canvas in the page's screen element, as large
// as its client area; the page shows it at an integer zoom with its pixels
// kept square. A message box is a modal dialog element in the page, its text
// also on the console.
#include <emscripten.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/common/classic_frame.h"
#include "platform/common/messages.h"
#include "platform/common/window_pixels.h"
#include "platform/common/zoom.h"
#include "platform/web/web_internal.h"

EM_JS(int, WebCreateCanvas, (const char* title, int width, int height), {
    var canvas = document.createElement("canvas");
    canvas.className = "veldrin-window";
    canvas.title = UTF8ToString(title);
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    canvas.hidden = true;
    var screen = Module.veldrinScreen || document.body;
    screen.appendChild(canvas);
    Module.veldrinCanvases = Module.veldrinCanvases || [];
    Module.veldrinCanvases.push(canvas);
    return Module.veldrinCanvases.length - 1;
});

EM_JS(void, WebResizeCanvas, (int id, int width, int height, int zoom), {
    var canvas = Module.veldrinCanvases[id];
    if (canvas.width != Math.max(width, 1)) canvas.width = Math.max(width, 1);
    if (canvas.height != Math.max(height, 1)) canvas.height = Math.max(height, 1);
    canvas.style.width = (width * zoom) + "px";
    canvas.style.height = (height * zoom) + "px";
});

EM_JS(int, WebShowCanvas, (int id, int show), {
    var canvas = Module.veldrinCanvases[id];
    var was = !canvas.hidden;
    canvas.hidden = !show;
    return was ? 1 : 0;
});

EM_JS(void, WebRemoveCanvas, (int id), { Module.veldrinCanvases[id].remove(); });

// COLORREF 0x00BBGGRR lies in memory as R, G, B, 0: the canvas's RGBA with
// the alpha filled in.
EM_JS(void, WebPresent, (int id, const void* pixels, int width, int height), {
    if (width <= 0 || height <= 0) return;
    var canvas = Module.veldrinCanvases[id];
    var context = canvas.getContext("2d");
    var image = context.createImageData(width, height);
    var bytes = image.data;
    bytes.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
    for (var i = 3; i < bytes.length; i += 4) bytes[i] = 255;
    context.putImageData(image, 0, 0);
});

// The space a window may fill: the screen element's, or the whole screen's
// when it is full-screen.
EM_JS(int, WebSpaceWidth, (), {
    var screen = Module.veldrinScreen;
    return document.fullscreenElement ? window.innerWidth : screen ? screen.clientWidth : window.innerWidth;
});
EM_JS(int, WebSpaceHeight, (), {
    var screen = Module.veldrinScreen;
    return document.fullscreenElement ? window.innerHeight : screen ? screen.clientHeight : window.innerHeight;
});

EM_JS(int, WebMessageBox, (const char* textPtr, const char* captionPtr), {
    var text = UTF8ToString(textPtr);
    var caption = UTF8ToString(captionPtr);
    console.log(caption ? caption + ": " + text : text);
    return Asyncify.handleSleep(function(wakeUp) {
        var dialog = document.createElement("dialog");
        dialog.className = "veldrin-message";
        var title = document.createElement("h2");
        title.textContent = caption;
        var body = document.createElement("p");
        body.textContent = text;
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

// Waits for the page while nothing is posted.
EM_JS(void, WebIdle, (), {
    return Asyncify.handleSleep(function(wakeUp) {
        setTimeout(function() {
            if (!Module.veldrinAbandoned) Module.veldrinWake(wakeUp, 0);
        }, 100);
    });
});

WEB_TRACE(EM_JS(void, WebTraceEvent, (const char* what, int value), {
    (Module.veldrinTrace = Module.veldrinTrace || []).push([UTF8ToString(what), value]);
});)

namespace web {
namespace {

constexpr COLORREF kWindowColour = 0x00FFFFFF;

struct WindowClass {
    std::string name;
    WNDPROC proc;
};

struct Window {
    WindowClass cls;
    int canvas = -1;
    bool destroyed = false;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<COLORREF> pixels;
    std::vector<std::unique_ptr<VeldrinDC>> dcs;
};

std::vector<WindowClass> classes;
std::vector<std::unique_ptr<Window>> windows;
int framesCopied = 0;
int zoomAsked = 0;  // 0: the largest that fits

Window* Find(HWND hwnd) {
    for (auto& w : windows) {
        if ((HWND)w.get() == hwnd) return w.get();
    }
    return nullptr;
}

void Place(Window* w) {
    int zoom = zoomAsked > 0 ? common::ClampZoom(zoomAsked)
                             : common::FitZoom(w->clientWidth, w->clientHeight, WebSpaceWidth(),
                                               WebSpaceHeight());
    WebResizeCanvas(w->canvas, w->clientWidth, w->clientHeight, zoom);
}

void ResizeClient(Window* w, int outerWidth, int outerHeight) {
    w->clientWidth = ClientWidthOf(outerWidth);
    w->clientHeight = ClientHeightOf(outerHeight);
    w->pixels.assign((size_t)w->clientWidth * w->clientHeight, kWindowColour);
    Place(w);
    WebPresent(w->canvas, w->pixels.data(), w->clientWidth, w->clientHeight);
}

WNDPROC ProcOf(HWND window) {
    Window* w = Find(window);
    return w && !w->destroyed ? w->cls.proc : nullptr;
}

WNDPROC Destroy(HWND window) {
    Window* w = Find(window);
    if (!w || w->destroyed) return nullptr;
    w->destroyed = true;
    WebRemoveCanvas(w->canvas);
    return w->cls.proc;
}

common::Idle Idle(MSG*) {
    // The playback thread runs here, to its end or to the end of the process.
    if (RunPendingThreads()) return common::Idle::kAgain;
    // A thread that ended on a failed copy leaves the window up, as it was.
    WebIdle();
    return common::Idle::kAgain;
}

void Arrive(const char*) { Activity(); }

const bool hooked = (common::messageHooks = {Arrive, ProcOf, Destroy, Idle, nullptr}, true);

}  // namespace

int FramesCopied() { return framesCopied; }

}  // namespace web

using namespace web;

// The page's zoom selector: a zoom of 1 to 16, or 0 for the largest that fits.
extern "C" EMSCRIPTEN_KEEPALIVE void WebSetZoom(int zoom) {
    zoomAsked = zoom;
    for (auto& w : windows) {
        if (!w->destroyed) Place(w.get());
    }
}

bool LockWindowPixels(HWND window, WindowPixels* out) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return false;
    out->pixels = w->pixels.data();
    out->width = w->clientWidth;
    out->height = w->clientHeight;
    out->stride = w->clientWidth;
    return true;
}

void UnlockWindowPixels(HWND window, bool changed) {
    Activity();
    Window* w = Find(window);
    if (!w || !changed) return;
    // Put on the canvas now: the browser shows it at the next yield.
    WebPresent(w->canvas, w->pixels.data(), w->clientWidth, w->clientHeight);
    WEB_TRACE(WebTraceEvent("f", framesCopied);)
    ++framesCopied;
}

WORD RegisterClassA(const WNDCLASSA* wndClass) {
    Activity();
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    for (auto& c : classes) {
        if (c.name == wndClass->lpszClassName) return 0;
    }
    classes.push_back({wndClass->lpszClassName, wndClass->lpfnWndProc});
    return (WORD)(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    Activity();
    const WindowClass* cls = nullptr;
    for (auto& c : classes) {
        if (className && c.name == className) cls = &c;
    }
    if (!cls) return nullptr;
    auto w = std::make_unique<Window>();
    w->cls = *cls;
    w->canvas = WebCreateCanvas(windowName ? windowName : "", ClientWidthOf(width),
                                ClientHeightOf(height));
    ResizeClient(w.get(), width, height);
    windows.push_back(std::move(w));
    return (HWND)windows.back().get();
}

BOOL SetWindowPos(HWND window, HWND, int, int, int cx, int cy, UINT) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return FALSE;
    ResizeClient(w, cx, cy);
    return TRUE;
}

BOOL ShowWindow(HWND window, int showCommand) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return FALSE;
    BOOL was = WebShowCanvas(w->canvas, showCommand != SW_HIDE) != 0;
    // Shown, it has a size on the page to fit.
    Place(w);
    return was;
}

BOOL UpdateWindow(HWND) {
    Activity();
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    Activity();
    WebMessageBox(text ? text : "", caption ? caption : "");
    return 1;  // IDOK
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    static int arrow;
    return (HCURSOR)&arrow;
}

HDC GetDC(HWND window) {
    Activity();
    Window* w = Find(window);
    if (!w || w->destroyed) return nullptr;
    w->dcs.push_back(std::make_unique<VeldrinDC>());
    w->dcs.back()->window = window;
    return w->dcs.back().get();
}

BOOL TextOutA(HDC dc, int, int, LPCSTR text, int length) {
    Activity();
    if (!dc || !text || length < 0) return FALSE;
    // The player's texts all lie below the client area of its window, so
    // they change no pixel that the canvas shows.
    WEB_TRACE(WebTraceEvent("t", length);)
    return TRUE;
}
