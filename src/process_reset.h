// A fresh process, for a program that runs the player more than once in one
// process (the tools, the fuzz target, the tests): the platform back to a
// process start, then the player's globals.
#pragma once

#include "globals.h"
#include "platform/common/backend.h"

inline void ResetProcess() {
    common::ResetPlatform();
    ResetGlobals();
}
