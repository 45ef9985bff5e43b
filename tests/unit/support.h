// Shared helpers of the unit tests: a fresh process on the double.
#pragma once

#include <string>
#include <vector>

#include "platform/fake/fake.h"

// Makes the next malloc or calloc of the system's code return null.
extern bool failNextAlloc;

// Puts the double and the system's globals back to a process start.
void FreshProcess();

// Runs WinMain with the command-line text; its result or the exit code.
int RunWinMain(const std::string& text);

// A window of the double with the given outer size, made through the
// ordinary calls (its class has the default window procedure).
HWND MakeTestWindow(int width, int height);
