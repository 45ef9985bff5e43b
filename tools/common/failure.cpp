/*
 * Builds, escapes and prints the one error value that commands fail with. The throwing helpers
 * differ only in the fields they fill in. Report later turns the value into a single stderr line,
 * passing subject and reason through Printable, which relies on Utf8Length to tell whole
 * characters from stray bytes. The exit code is not acted on here.
 */
#include "common/failure.h"

#include <stdio.h>

void Fail(const std::string& subject, const std::string& reason) { throw Failure{subject, reason}; }

void Fail(const std::string& reason) { throw Failure{"", reason}; }

void UsageError(const std::string& reason) { throw Failure{"", reason, 2, true}; }

namespace {

// Bytes of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i) {
    unsigned char c = (unsigned char)text[i];
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 0;
    }
    // For a one-byte character at the very end this reads text[size()], which is a NUL and not out
    // of bounds.
    unsigned char d = (unsigned char)text[i + 1];
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
        (c == 0xF4 && d > 0x8F)) {
        return 0;
    }
    return n;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        size_t n = Utf8Length(text, i);
        // U+0080..U+009F, the C1 controls, arrive as C2 80..C2 9F.
        bool control = n == 0 || c < 0x20 || c == 0x7F ||
                       (n == 2 && c == 0xC2 && (unsigned char)text[i + 1] < 0xA0);
        if (control) {
            // A stray byte has n of 0 but must count as one, or the outer loop would never
            // advance. C2 85 becomes \xc2\x85.
            for (size_t k = 0; k < (n ? n : 1); ++k) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\x%02x", (unsigned char)text[i + k]);
                out += escape;
            }
            i += n ? n : 1;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

void Report(const Failure& failure) {
    std::string reason = Printable(failure.reason);
    if (failure.usage) {
        fprintf(stderr, "veldrin-tool: %s (see veldrin-tool --help)\n", reason.c_str());
    } else if (failure.subject.empty()) {
        fprintf(stderr, "veldrin-tool: %s\n", reason.c_str());
    } else {
        fprintf(stderr, "veldrin-tool: %s: %s\n", Printable(failure.subject).c_str(),
                reason.c_str());
    }
}
