#include "common/json.h"

#include <stdio.h>

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0; *prefix is
// then how many bytes of it were well-formed before it broke off (at least
// 1), which one replacement character stands for, as Unicode recommends.
size_t Utf8Sequence(const std::string& text, size_t i, size_t* prefix) {
    unsigned char lead = (unsigned char)text[i];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        *prefix = 1;
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = i + k < text.size() ? (unsigned char)text[i + k] : 0;
        bool fits = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
        if (!fits) {
            *prefix = k;
            return 0;
        }
    }
    return length;
}

}  // namespace

// A JSON string. File names are bytes; where they are not UTF-8, each broken
// piece becomes U+FFFD, so the output always parses and reads the same as a
// UTF-8 decoder with replacement would show the name.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        size_t prefix = 0;
        size_t length = Utf8Sequence(text, i, &prefix);
        if (length == 0) {
            out += "\\ufffd";
            i += prefix;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
            ++i;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}
