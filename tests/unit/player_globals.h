// The system's globals as a process starts, for programs that run the player
// many times in one process (the unit tests, the fuzz target).
#pragma once

void ResetPlayerGlobals();
