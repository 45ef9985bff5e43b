/*
 * Turns the command line into a running player: it recognises the stream by the end of its path,
 * sizes a window, opens the file, starts the playback thread and pumps messages until the window
 * is destroyed. Every refusal comes before ShowWindow, so a rejected file brings up a message box
 * and no player window. g_mainWindow, g_stream, g_windowDC and the frame limit are settled before
 * CreateThread, because the thread relies on them from its start.
 */
#include "shell/shell.h"

#include "playback/playback.h"

const char kCaptionUnsupported[] = "VELDRIN (BETA)";
const char kCaptionNoFile[] = "VELDRIN 0.004(BETA)";
const char kTextNoFile[] = "Drag the stm file you wish to play, onto this file";
const char kTextUnsupported[] =
    "File is unsupported at this time\nFiles Supported:\nSONIC "
    "CD:\nopn.stm,goodend.stm,badend.stm\n"
    "ECCO THE DOLPHIN:\nlive1.lms,live2.lms\n";
const char kTextCannotOpen[] = "File Cannot Be Opened";

// Client areas of the pictures; the outer size comes from the frame.
constexpr int kStmClientWidth = 256;
constexpr int kStmClientHeight = 112;
constexpr int kLmsClientWidth = 128;
constexpr int kLmsClientHeight = 128;

static int TextLength(const char* text) {
    int length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

static unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Case-insensitive for ASCII letters only, whatever the locale.
static bool EndsWithName(const char* text, int length, const char* name) {
    int nameLength = TextLength(name);
    if (length < nameLength) return false;
    // For "C:\OPN.STM" (10 characters) and "opn.stm" (7) the tail starts at index 3; what stands
    // before it is not looked at.
    const char* tail = text + (length - nameLength);
    for (int i = 0; i < nameLength; ++i) {
        // Only the text is lowered, so a name in the table must be lower case to match.
        if (AsciiLower((unsigned char)tail[i]) != (unsigned char)name[i]) return false;
    }
    return true;
}

int IdentifyStream(const char* text) {
    int length = TextLength(text);
    int result = kNoStreamKind;
    for (int kind = 0; kind < kStreamKindCount; ++kind) {
        for (const char* name : kStreamParams[kind].names) {
            // Null entries are skipped, and with no early exit a later kind's match replaces an
            // earlier one.
            if (name != nullptr && EndsWithName(text, length, name)) result = kind;
        }
    }
    return result;
}

char* UnquoteDroppedPath(char* text) {
    int length = TextLength(text);
    // The length test keeps a lone quote from counting as both ends, and an empty text from being
    // read at index -1.
    if (length < 2 || text[0] != '"' || text[length - 1] != '"') return text;
    for (int i = 1; i < length - 1; ++i) {
        // An inner quote shows that the outer two are not one pair: stripping "a" "b" would leave
        // a" "b.
        if (text[i] == '"') return text;
    }
    text[length - 1] = '\0';
    return text + 1;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

static void OuterSize(int clientWidth, int clientHeight, int* width, int* height) {
    RECT rect = {0, 0, clientWidth, clientHeight};
    // The rectangle grows outwards, so left and top turn negative and the size must come from the
    // differences.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

// Reports a start-up failure and ends the process once it is dismissed.
[[noreturn]] static void Refuse(const char* text, const char* caption, int exitCode) {
    MessageBoxA(nullptr, text, caption, MB_OK);
    ExitProcess((UINT)exitCode);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int showCmd) {
    MSG msg;
    DWORD threadId;
    char* text = cmdLine;
    if (kPlatformQuotesDroppedPaths) text = UnquoteDroppedPath(cmdLine);

    WNDCLASSA wndClass;
    wndClass.style = CS_HREDRAW | CS_VREDRAW;
    wndClass.lpfnWndProc = MainWndProc;
    wndClass.cbClsExtra = 0;
    wndClass.cbWndExtra = 0;
    wndClass.hInstance = nullptr;
    wndClass.hIcon = LoadIconA(instance, kAppName);
    wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndClass.hbrBackground = (HBRUSH)(UINT_PTR)(COLOR_WINDOW + 1);
    wndClass.lpszMenuName = kAppName;
    wndClass.lpszClassName = kAppName;
    if (RegisterClassA(&wndClass) == 0) return -1;

    int width, height;
    OuterSize(kStmClientWidth, kStmClientHeight, &width, &height);
    g_mainWindow = CreateWindowExA(0, kAppName, kAppName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                   width, height, nullptr, nullptr, instance, nullptr);
    if (g_mainWindow == nullptr) return -1;

    int kind = IdentifyStream(text);
    // An ending stream keeps the limit the global already holds; EndingAudioStep replaces it at
    // kEndingReturnFrame.
    if (kind == STREAM_OPENING || kind == STREAM_LMS) {
        g_fullFrameLimit = kStreamParams[kind].fullFrameLimit;
    }
    if (kind == STREAM_LMS) {
        OuterSize(kLmsClientWidth, kLmsClientHeight, &width, &height);
        SetWindowPos(g_mainWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
    if (kind == kNoStreamKind) {
        if (text[0] == '\0') Refuse(kTextNoFile, kCaptionNoFile, -1);
        Refuse(kTextUnsupported, kCaptionUnsupported, -1);
    }

    // Text mode would turn CR LF pairs into LF and stop at a 0x1A byte, upsetting the stream's
    // offsets.
    g_stream = _open(text, _O_RDONLY | _O_BINARY);
    if (g_stream == -1) Refuse(kTextCannotOpen, kCaptionNoFile, 1);
    // The walk measures the file with a 32-bit seek to its end. Past that
    // the seek fails, the size reads as 0 and one frame would pass for the
    // whole movie, so such a file is as good as unopenable. A file with no
    // length (a pipe) goes on as before.
    if (_filelengthi64(g_stream) > kLargestStreamSize) Refuse(kTextCannotOpen, kCaptionNoFile, 1);

    ShowWindow(g_mainWindow, showCmd);
    UpdateWindow(g_mainWindow);
    g_windowDC = GetDC(g_mainWindow);
    SetTextColor(g_windowDC, 0x00FF0000);

    // The kind travels as the pointer value itself, so no variable has to outlive this call.
    CreateThread(nullptr, 0, PlaybackThread, (LPVOID)(UINT_PTR)kind, 0, &threadId);

    // PostQuitMessage in MainWndProc makes GetMessageA return 0, which ends the loop with exit
    // code 0.
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
