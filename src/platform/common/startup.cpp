#include "platform/common/startup.h"

#include <string.h>

#include <vector>

namespace common {
namespace {
// Starts as a program name alone, for a process that never set one.
std::string commandLine = "veldrin";
}  // namespace

void SetCommandLine(const std::string& text) { commandLine = text; }

int StartWinMain(const std::string& text) {
    SetCommandLine(text);
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    // WinMain may write into its text (an unquoted path ends earlier).
    const char* after = CommandLineText(GetCommandLineA());
    std::vector<char> buffer(after, after + strlen(after) + 1);
    return WinMain(GetModuleHandleA(nullptr), nullptr, buffer.data(), show);
}

}  // namespace common

const char* CommandLineText(const char* commandLine) {
    const unsigned char* p = (const unsigned char*)commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            if (PlatformIsLeadByte(*p) && p[1] != '\0') ++p;
            ++p;
        }
        if (*p == '"') ++p;
    } else {
        while (*p > 0x20) ++p;
    }
    while (*p >= 0x01 && *p <= 0x20) ++p;
    return (const char*)p;
}

HMODULE GetModuleHandleA(LPCSTR) {
    static int module;
    return (HMODULE)&module;
}

LPSTR GetCommandLineA(void) { return common::commandLine.data(); }

void GetStartupInfoA(STARTUPINFOA* info) {
    memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
}
