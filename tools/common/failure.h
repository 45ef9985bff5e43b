// How the tool's commands fail: by throwing a Failure where the fault is
// found. Export's work runs inside the player's calls (the capture backend's
// handlers), where no return value can carry a fault out, so one thrown
// value serves every command alike; main prints it and exits with its code.
#pragma once

#include <string>

struct Failure {
    std::string subject;  // the file or word at fault; empty until a caller names it
    std::string reason;
    int exitCode = 1;
    bool usage = false;  // a usage error: printed with a hint at --help
};

// "veldrin-tool: subject: reason", exit code 1.
[[noreturn]] void Fail(const std::string& subject, const std::string& reason);
// A fault whose subject the caller knows better (see NameSubject).
[[noreturn]] void Fail(const std::string& reason);
// "veldrin-tool: reason (see veldrin-tool --help)", exit code 2.
[[noreturn]] void UsageError(const std::string& reason);

// Runs body; a Failure without a subject leaves it naming `subject`.
template <class Body>
void NameSubject(const std::string& subject, Body&& body) {
    try {
        body();
    } catch (Failure& failure) {
        if (failure.subject.empty()) failure.subject = subject;
        throw;
    }
}

// Text from a file made safe for a terminal: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become \xNN escapes, so that no escape
// sequence reaches the terminal.
std::string Printable(const std::string& text);

// Prints the failure as its one line on stderr, escaped.
void Report(const Failure& failure);
