// Stopping a long run cleanly: SIGINT, SIGTERM and SIGHUP only note that
// they came, so that the run can stop at its next step, remove what it had
// begun and exit with the shell's code for that signal.
#pragma once

// Catches the three signals from here on, except those ignored at start
// (a job started with nohup or in the background of a script keeps them
// ignored).
void CatchInterrupts();

// The first signal caught, or 0.
int InterruptSignal();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* InterruptName(int signal);

// The exit code for a run ended by that signal: 128 + its number.
int InterruptExitCode(int signal);
