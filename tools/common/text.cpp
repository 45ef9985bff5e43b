#include "common/text.h"

#include <string.h>
#include <strings.h>

bool EndsWithCase(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}
