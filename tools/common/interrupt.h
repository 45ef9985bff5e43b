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

// Throws a Failure without a subject, "interrupted by SIGINT" with the exit
// code 128 + the signal's number, once one of the signals has come.
void StopIfInterrupted();
