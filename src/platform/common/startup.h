// Process start-up off Windows: the command line the system sees, and the
// rule that the runtime's start-up applies to it before calling WinMain. A
// backend supplies nothing: it calls StartWinMain from its own entry.
#pragma once

#include <string>

#include "platform/platform.h"

// The command-line text: the whole command line less the program's own name
// and the blanks and control bytes after it.
const char* CommandLineText(const char* commandLine);

namespace common {

// Makes `commandLine` what GetCommandLineA returns, and calls WinMain with
// its text and the show command that the start-up information asks for.
int StartWinMain(const std::string& commandLine);

// What GetCommandLineA returns from now on.
void SetCommandLine(const std::string& commandLine);

}  // namespace common
