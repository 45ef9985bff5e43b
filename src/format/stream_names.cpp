/*
 * Matches only the tail of the text, so directories or other characters before the name make no
 * difference.
 */
#include "format/stream_names.h"

#include <string.h>

int StreamKindOfName(const char* text) {
    size_t length = strlen(text);
    int found = kNoStreamKind;
    for (int kind = 0; kind < kStreamKindCount; ++kind) {
        for (const char* name : kStreamParams[kind].names) {
            // A null slot in the name table counts as length 0 and is skipped.
            size_t n = name ? strlen(name) : 0;
            if (n == 0 || n > length) continue;
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) {
                unsigned char c = (unsigned char)text[length - n + i];
                same = (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == (unsigned char)name[i];
            }
            if (same) found = kind;
        }
    }
    return found;
}
