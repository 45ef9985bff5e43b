// Test helper that runs under Wine beside the player and reports what the
// window system itself knows about the player's windows, so that the tests
// read geometry and message texts instead of guessing them from pixels.
//
//   wineprobe window TITLE     the top-level window with that title:
//                              "window LEFT TOP RIGHT BOTTOM" (screen),
//                              "client X Y WIDTH HEIGHT" (origin on screen)
//   wineprobe boxes            every visible dialog box, one block each:
//                              "box LEFT TOP RIGHT BOTTOM", "caption TEXT",
//                              then "control CLASS TEXT" per child
//   wineprobe run COMMANDLINE  starts a program with exactly that command
//                              line, waits for it and ends with its exit
//                              code, as Windows reports it ("exit CODE")
//   wineprobe hold             does nothing until its standard input ends
//   wineprobe fileicon PATH INDEX  the icon that a file type's DefaultIcon
//                              "PATH,INDEX" shows (ExtractIconEx), beside the
//                              icon "VELDRIN" of that file at the same size:
//                              "icon WIDTH HEIGHT", "resource SAME" (1 when
//                              every pixel and mask bit is the same), "stock
//                              SAME" (the same against the system's generic
//                              program icon)
//   wineprobe click CAPTION TEXT  clicks (BM_CLICK, posted) the enabled
//                              button that reads TEXT (access-key '&' left
//                              out) in the visible dialog whose caption
//                              starts with CAPTION, as a user's click would
//   wineprobe control CAPTION CLASS  "rect LEFT TOP RIGHT BOTTOM" (screen) of
//                              the first control of that class in that dialog
//   wineprobe version PATH     the file's version resource as Windows reads
//                              it: "fixed A.B.C.D" (file version), "product
//                              A.B.C.D", then "string NAME VALUE" per entry
//
// Texts are escaped (\n, \t, \\) so that each record stays on one line.
// Exit code 0 when something was found, 1 when nothing was.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

static void PrintEscaped(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            fputs("\\n", stdout);
        } else if (*p == '\r') {
            fputs("\\r", stdout);
        } else if (*p == '\t') {
            fputs("\\t", stdout);
        } else if (*p == '\\') {
            fputs("\\\\", stdout);
        } else {
            fputc(*p, stdout);
        }
    }
}

static int ReportWindow(const char* title) {
    HWND window = FindWindowA(nullptr, title);
    if (window == nullptr) return 1;
    RECT outer;
    RECT client;
    POINT origin = {0, 0};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    ClientToScreen(window, &origin);
    printf("window %ld %ld %ld %ld\n", (long)outer.left, (long)outer.top, (long)outer.right,
           (long)outer.bottom);
    printf("client %ld %ld %ld %ld\n", (long)origin.x, (long)origin.y, (long)client.right,
           (long)client.bottom);
    printf("visible %d\n", IsWindowVisible(window) ? 1 : 0);
    return 0;
}

static BOOL CALLBACK ReportControl(HWND control, LPARAM) {
    char className[64];
    char text[2048];
    GetClassNameA(control, className, sizeof className);
    GetWindowTextA(control, text, sizeof text);
    printf("control %s ", className);
    PrintEscaped(text);
    fputc('\n', stdout);
    return TRUE;
}

static BOOL CALLBACK ReportBox(HWND window, LPARAM found) {
    char className[64];
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    char caption[512];
    RECT outer;
    GetWindowTextA(window, caption, sizeof caption);
    GetWindowRect(window, &outer);
    printf("box %ld %ld %ld %ld\n", (long)outer.left, (long)outer.top, (long)outer.right,
           (long)outer.bottom);
    fputs("caption ", stdout);
    PrintEscaped(caption);
    fputc('\n', stdout);
    EnumChildWindows(window, ReportControl, 0);
    *(int*)found += 1;
    return TRUE;
}

// The exit code that Windows keeps for the process: what the program
// returned or passed to the exit call. Wine's own teardown of the Unix
// process after that (it may die of a signal there) does not change it.
static int RunProgram(char* commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Wine answers ERROR_INTERNAL_ERROR when the new process dies in Wine's own
    // start-up, before the program's first instruction (seen on a loaded
    // machine): that start is tried again; any other failure is the answer.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt) Sleep(200);
        started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process);
        error = started ? 0 : GetLastError();
        if (!started && error != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
        printf("start failed %lu\n", (unsigned long)error);
        fflush(stdout);
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    printf("exit %lu\n", (unsigned long)code);
    fflush(stdout);
    return (int)code;
}

// Reads standard input to its end. While it waits, Wine's own background
// processes stay up, and a program started a while after the last one ended
// does not wait for them to go down and come back (measured: 10 s).
static int Hold() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD count = 0;
    while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    }
    return 0;
}

// An icon's colour pixels and mask as 32-bit top-down rows, so that two
// handles (whose values never match) compare by what they show.
static bool IconPixels(HICON icon, long* width, long* height, std::string* pixels) {
    ICONINFO info;
    if (icon == nullptr || !GetIconInfo(icon, &info)) return false;
    BITMAP shape = {};
    GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof shape, &shape);
    *width = shape.bmWidth;
    *height = info.hbmColor != nullptr ? shape.bmHeight : shape.bmHeight / 2;
    pixels->clear();
    HDC screen = GetDC(nullptr);
    for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
        if (bitmap == nullptr) continue;
        BITMAP size = {};
        GetObjectA(bitmap, sizeof size, &size);
        BITMAPINFO format = {};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = size.bmWidth;
        format.bmiHeader.biHeight = -size.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::string rows((size_t)size.bmWidth * size.bmHeight * 4, '\0');
        GetDIBits(screen, bitmap, 0, size.bmHeight, &rows[0], &format, DIB_RGB_COLORS);
        *pixels += rows;
    }
    ReleaseDC(nullptr, screen);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

static bool SameIcon(HICON a, HICON b) {
    long aw, ah, bw, bh;
    std::string ap, bp;
    return IconPixels(a, &aw, &ah, &ap) && IconPixels(b, &bw, &bh, &bp) && aw == bw && ah == bh &&
           ap == bp;
}

// `icon` beside the icon "VELDRIN" of `file`, loaded at the same size.
static int CompareWithResource(HICON icon, const char* file) {
    long width, height;
    std::string pixels;
    if (!IconPixels(icon, &width, &height, &pixels)) {
        puts("icon none");
        return 1;
    }
    printf("icon %ld %ld\n", width, height);
    HMODULE module =
        LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HICON resource = module == nullptr ? nullptr
                                       : (HICON)LoadImageA(module, "VELDRIN", IMAGE_ICON,
                                                           (int)width, (int)height, 0);
    printf("resource %d\n", SameIcon(icon, resource) ? 1 : 0);
    printf("stock %d\n", SameIcon(icon, LoadIconA(nullptr, IDI_APPLICATION)) ? 1 : 0);
    return 0;
}

static int ReportFileIcon(const char* file, int index) {
    HICON large = nullptr;
    if (ExtractIconExA(file, index, &large, nullptr, 1) == 0) large = nullptr;
    return CompareWithResource(large, file);
}

// A control's text as it reads, without the '&' that marks its access key.
static void ReadableText(HWND control, char* text, int size) {
    char raw[512];
    GetWindowTextA(control, raw, sizeof raw);
    int out = 0;
    for (const char* p = raw; *p != '\0' && out + 1 < size; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        if (*p == '&') ++p;
        text[out++] = *p;
    }
    text[out] = '\0';
}

// The first visible window of a class whose text is `text` (nullptr: any),
// or with `prefix`, starts with it (a wizard's caption names its page after
// it).
struct WindowSearch {
    const char* className;
    const char* text;
    bool prefix;
    HWND found;
};

static BOOL CALLBACK FindWindowOf(HWND window, LPARAM param) {
    WindowSearch* search = (WindowSearch*)param;
    char className[64];
    char text[512];
    GetClassNameA(window, className, sizeof className);
    ReadableText(window, text, sizeof text);
    if (lstrcmpiA(className, search->className) != 0 || !IsWindowVisible(window)) return TRUE;
    if (search->text != nullptr &&
        (search->prefix ? strncmp(text, search->text, strlen(search->text))
                        : strcmp(text, search->text)) != 0) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

static HWND FindDialog(const char* caption) {
    WindowSearch search = {"#32770", caption, true, nullptr};
    EnumWindows(FindWindowOf, (LPARAM)&search);
    return search.found;
}

static HWND FindDialogControl(const char* caption, const char* className, const char* text) {
    HWND dialog = FindDialog(caption);
    if (dialog == nullptr) return nullptr;
    WindowSearch search = {className, text, false, nullptr};
    EnumChildWindows(dialog, FindWindowOf, (LPARAM)&search);
    return search.found;
}

static int ClickButton(const char* caption, const char* text) {
    HWND button = FindDialogControl(caption, "Button", text);
    if (button == nullptr || !IsWindowEnabled(button)) return 1;
    PostMessageA(button, BM_CLICK, 0, 0);
    puts("clicked");
    return 0;
}

static int ReportControlRect(const char* caption, const char* className) {
    HWND control = FindDialogControl(caption, className, nullptr);
    if (control == nullptr) return 1;
    RECT rect;
    GetWindowRect(control, &rect);
    printf("rect %ld %ld %ld %ld\n", (long)rect.left, (long)rect.top, (long)rect.right,
           (long)rect.bottom);
    return 0;
}

static void ReportVersionNumber(const char* word, DWORD high, DWORD low) {
    printf("%s %lu.%lu.%lu.%lu\n", word, (unsigned long)HIWORD(high), (unsigned long)LOWORD(high),
           (unsigned long)HIWORD(low), (unsigned long)LOWORD(low));
}

static int ReportVersion(const char* file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) return 1;
    std::string data(size, '\0');
    if (!GetFileVersionInfoA(file, 0, size, &data[0])) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(&data[0], "\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
        ReportVersionNumber("fixed", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        ReportVersionNumber("product", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    if (!VerQueryValueA(&data[0], "\\VarFileInfo\\Translation", (void**)&translations, &length))
        length = 0;
    static const char* const kNames[] = {"CompanyName",  "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyright",  "OriginalFilename",
                                         "ProductName",  "ProductVersion"};
    for (UINT t = 0; t < length / sizeof *translations; ++t) {
        for (const char* name : kNames) {
            char query[128];
            snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s",
                     translations[t].language, translations[t].codePage, name);
            char* value = nullptr;
            UINT valueLength = 0;
            if (!VerQueryValueA(&data[0], query, (void**)&value, &valueLength)) continue;
            printf("string %s ", name);
            PrintEscaped(value);
            fputc('\n', stdout);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    int result = 2;
    if (argc == 3 && strcmp(argv[1], "window") == 0) {
        result = ReportWindow(argv[2]);
    } else if (argc == 3 && strcmp(argv[1], "run") == 0) {
        return RunProgram(argv[2]);
    } else if (argc == 4 && strcmp(argv[1], "fileicon") == 0) {
        result = ReportFileIcon(argv[2], atoi(argv[3]));
    } else if (argc == 4 && strcmp(argv[1], "click") == 0) {
        result = ClickButton(argv[2], argv[3]);
    } else if (argc == 4 && strcmp(argv[1], "control") == 0) {
        result = ReportControlRect(argv[2], argv[3]);
    } else if (argc == 3 && strcmp(argv[1], "version") == 0) {
        result = ReportVersion(argv[2]);
    } else if (argc == 2 && strcmp(argv[1], "hold") == 0) {
        result = Hold();
    } else if (argc == 2 && strcmp(argv[1], "boxes") == 0) {
        int found = 0;
        EnumWindows(ReportBox, (LPARAM)&found);
        result = found > 0 ? 0 : 1;
    } else {
        fputs(
            "usage: wineprobe window TITLE | boxes | run COMMANDLINE | hold | fileicon PATH INDEX |"
            " click CAPTION TEXT | control CAPTION CLASS | version PATH\n",
            stderr);
    }
    fflush(stdout);
    return result;
}
