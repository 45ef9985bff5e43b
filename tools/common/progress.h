// The progress line of a long command on a terminal, and the clock it reads.
#pragma once

// Seconds on the monotonic clock.
double Now();

// A line on standard error, rewritten in place, when `shown` (stderr is a
// terminal): at most five times a second, and ended before anything else is
// said.
class ProgressLine {
public:
    explicit ProgressLine(bool shown) : shown_(shown), start_(Now()) {}

    bool shown() const { return shown_; }
    // Seconds since the line began.
    double Elapsed() const { return Now() - start_; }
    // Whether a new state is worth showing now; true at most every 0.2 s.
    bool Due();
    // Rewrites the line.
    void Show(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Rewrites the line a last time and ends it; nothing more is shown.
    void End(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool shown_;
    double start_;
    double last_ = 0;
};
