/*
 * Compares the end of a text without regard to case and flattens a message to one line.
 */
#include "common/text.h"

#include <string.h>
#include <strings.h>

bool EndsWithCase(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

std::string MessageLine(const std::string& text, const std::string& caption) {
    std::string line = caption.empty() ? text : caption + ": " + text;
    std::string flat;
    for (char c : line) {
        if (c == '\n' || c == '\r') {
            // A run of breaks adds one space, and leading breaks none: "a\r\nb" becomes "a b".
            if (!flat.empty() && flat.back() != ' ') flat += ' ';
        } else {
            flat += c;
        }
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat;
}
