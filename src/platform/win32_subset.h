// The subset of the Windows and C runtime interfaces that the player uses,
// declared for platforms that do not have them. Names, argument lists and
// values are the ones the player's code is written against; the behaviour
// comes from whichever backend is linked (SDL2, the test double, capture).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// ---- Basic types -----------------------------------------------------------

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef DWORD* LPDWORD;
typedef DWORD COLORREF;

#define TRUE 1
#define FALSE 0

struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HBRUSH__;
struct HMENU__;
struct HWAVEOUT__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
typedef HICON HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;
typedef HWAVEOUT__* HWAVEOUT;
typedef HWAVEOUT* LPHWAVEOUT;
typedef void* HGDIOBJ;

#define MAKEINTRESOURCEA(i) ((LPSTR)(UINT_PTR)(WORD)(i))
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// ---- Window manager --------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

typedef void* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define CW_USEDEFAULT ((int)0x80000000)
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWDEFAULT 10
#define STARTF_USESHOWWINDOW 0x00000001
#define MB_OK 0x00000000L

#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_DONE 0x3BD

WORD RegisterClassA(const WNDCLASSA* wndClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);
BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Outer size for a client area, with the classic frame (4-pixel sizing
// borders, 19-pixel caption) that the player's window sizes assume.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

// ---- Kernel ----------------------------------------------------------------

HMODULE GetModuleHandleA(LPCSTR moduleName);
LPSTR GetCommandLineA(void);
void GetStartupInfoA(STARTUPINFOA* info);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId);
// Ends the whole process, from any thread, with the given exit code.
[[noreturn]] void ExitProcess(UINT exitCode);

// The system's entry point, called by the backend's process start-up.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int showCmd);

// ---- Graphics device interface ---------------------------------------------

#define SRCCOPY 0x00CC0020UL
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r)) | (((WORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

// A device context. Memory contexts expose the pixels of their selected
// bitmap (COLORREF values, 0x00BBGGRR) so that setting a pixel is a store.
// Window contexts batch SetPixelV as GDI does: `pixels` is the context's own
// array of the client area's size, the pixels set since the last flush
// marked there by a nonzero top byte, and the next BitBlt or TextOutA on the
// context, or GdiFlush, puts them on the window. A context without pixels
// has a width and height of 0.
//
// The sizes are pointer-sized on purpose: a COLORREF store cannot alias
// them, so a drawing loop need not load them again after every pixel.
struct VeldrinDC {
    // The selected bitmap's pixels when it is kVeldrinQuickWidth wide and at
    // least kVeldrinQuickHeight tall, as the frame surface is; null for every
    // other context.
    COLORREF* quick;
    COLORREF* pixels;
    intptr_t width;
    intptr_t height;
    intptr_t stride;
    COLORREF batchMark;  // 0 for a memory context, 0xFF000000 for a window's
    COLORREF textColor;
    intptr_t batched;  // pixels were set in `pixels` since the last flush
    HWND window;       // null for a memory context
    void* selected;    // the bitmap selected into a memory context
    void* backend;     // backend's own data
};
typedef VeldrinDC* HDC;

struct VeldrinBitmap {
    COLORREF* pixels;
    int width;
    int height;
};
typedef VeldrinBitmap* HBITMAP;

HDC GetDC(HWND window);
COLORREF SetTextColor(HDC dc, COLORREF color);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// Puts every window context's batched pixels on its window.
BOOL GdiFlush(void);

// The area SetPixelV sets with its first test (the frame surface's). Its
// bounds and row length are constants: where the compiler knows the range of
// the coordinates (a tile's pixels) the tests fold away, and a drawing loop
// keeps `quick` in a register and is left with the stores.
inline constexpr unsigned kVeldrinQuickWidth = 320;
inline constexpr unsigned kVeldrinQuickHeight = 240;

// What a null context reads as: no pixels of any kind. Never written.
extern VeldrinDC veldrinNoDC;

// Where pixel (x, y) of a context lies in its `pixels`, or null when outside
// them. It only reads the context, and says so (pure), so that a drawing loop
// that calls it may still keep what it loaded from the context in registers.
__attribute__((pure)) COLORREF* VeldrinPixelAt(const VeldrinDC* dc, uintptr_t x, uintptr_t y);

// Called once per pixel of every frame, so it is inline and calls nothing
// that writes: such a call in a drawing loop would make the compiler load the
// context's fields again after every pixel. Negative coordinates turn into
// large unsigned ones.
__attribute__((always_inline)) inline BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) {
    // Read through a context that is never null, the loads need no test
    // before them and can leave the loop.
    VeldrinDC* d = dc ? dc : &veldrinNoDC;
    COLORREF* quick = d->quick;
    uintptr_t ux = (unsigned)x, uy = (unsigned)y;
    if (__builtin_expect(quick && ux < kVeldrinQuickWidth && uy < kVeldrinQuickHeight, 1)) {
        quick[uy * kVeldrinQuickWidth + ux] = color & 0x00FFFFFF;
        return TRUE;
    }
    COLORREF* pixel = VeldrinPixelAt(d, ux, uy);
    if (!pixel) return FALSE;
    *pixel = (color & 0x00FFFFFF) | d->batchMark;
    d->batched = 1;
    return TRUE;
}

// ---- Multimedia ------------------------------------------------------------

typedef UINT MMRESULT;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVE_MAPPER ((UINT)-1)
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_FORMAT_PCM 1
#define CALLBACK_WINDOW 0x00010000L
#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_INQUEUE 0x00000010

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
typedef WAVEHDR* LPWAVEHDR;

MMRESULT waveOutOpen(LPHWAVEOUT waveOut, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT waveOut, LPWAVEHDR header, UINT size);
MMRESULT waveOutReset(HWAVEOUT waveOut);
DWORD timeGetTime(void);

// ---- C runtime low-level files ---------------------------------------------

#define _O_RDONLY 0x0000
#define _O_BINARY 0x8000

// Offsets are 32-bit signed as on the player's original platform: a seek
// whose result does not fit fails with -1 and leaves the position unchanged.
int _open(const char* path, int flags, ...);
int _read(int fd, void* buffer, unsigned int count);
long _lseek(int fd, long offset, int origin);
long _tell(int fd);
int _eof(int fd);
// The file's length in 64 bits, whatever the offsets can reach; -1 when it
// has none (a pipe). The position is left where it was.
long long _filelengthi64(int fd);
