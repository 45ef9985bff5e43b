/*
 * Rewrites one stderr line in place and paces it by the monotonic clock. Show does not consult
 * Due, so the pace holds only for a caller that asks first; End turns the line off for good.
 */
#include "common/progress.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

bool ProgressLine::Due() {
    if (!shown_) return false;
    double now = Now();
    // last_ moves only when the answer is true: after 10.0, a call at 10.1 is refused and one at
    // 10.3 passes.
    if (now - last_ < 0.2) return false;
    last_ = now;
    return true;
}

namespace {

// "\r", the text and a blank that clears what a longer line left.
void Rewrite(const char* format, va_list args) {
    fputc('\r', stderr);
    vfprintf(stderr, format, args);
    fputc(' ', stderr);
}

}  // namespace

void ProgressLine::Show(const char* format, ...) {
    if (!shown_) return;
    va_list args;
    va_start(args, format);
    Rewrite(format, args);
    va_end(args);
    fflush(stderr);
}

void ProgressLine::End(const char* format, ...) {
    if (!shown_) return;
    va_list args;
    va_start(args, format);
    Rewrite(format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
    shown_ = false;
}
