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
//
// Texts are escaped (\n, \t, \\) so that each record stays on one line.
// Exit code 0 when something was found, 1 when nothing was.
#include <stdio.h>
#include <string.h>
#include <windows.h>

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
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        printf("start failed %lu\n", (unsigned long)GetLastError());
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

int main(int argc, char** argv) {
    int result = 2;
    if (argc == 3 && strcmp(argv[1], "window") == 0) {
        result = ReportWindow(argv[2]);
    } else if (argc == 3 && strcmp(argv[1], "run") == 0) {
        return RunProgram(argv[2]);
    } else if (argc == 2 && strcmp(argv[1], "hold") == 0) {
        result = Hold();
    } else if (argc == 2 && strcmp(argv[1], "boxes") == 0) {
        int found = 0;
        EnumWindows(ReportBox, (LPARAM)&found);
        result = found > 0 ? 0 : 1;
    } else {
        fputs("usage: wineprobe window TITLE | boxes | run COMMANDLINE | hold\n", stderr);
    }
    fflush(stdout);
    return result;
}
