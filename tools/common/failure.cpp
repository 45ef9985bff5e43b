#include "common/failure.h"

#include <stdio.h>

void Fail(const std::string& subject, const std::string& reason) { throw Failure{subject, reason}; }

void Fail(const std::string& reason) { throw Failure{"", reason}; }

void UsageError(const std::string& reason) { throw Failure{"", reason, 2, true}; }

void Report(const Failure& failure) {
    if (failure.usage) {
        fprintf(stderr, "veldrin-tool: %s (see veldrin-tool --help)\n", failure.reason.c_str());
    } else if (failure.subject.empty()) {
        fprintf(stderr, "veldrin-tool: %s\n", failure.reason.c_str());
    } else {
        fprintf(stderr, "veldrin-tool: %s: %s\n", failure.subject.c_str(), failure.reason.c_str());
    }
}
