// Small text helpers the commands share.
#pragma once

#include <string>

// Whether text ends with tail, in any case (".ISO" ends with ".iso").
bool EndsWithCase(const std::string& text, const char* tail);

// A player's message box as one line, "caption: text": its line breaks as
// single spaces, none at the end.
std::string MessageLine(const std::string& text, const std::string& caption);
