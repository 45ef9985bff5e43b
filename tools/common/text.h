// Small text helpers the commands share.
#pragma once

#include <string>

// Whether text ends with tail, in any case (".ISO" ends with ".iso").
bool EndsWithCase(const std::string& text, const char* tail);
