// JSON text for the commands that print it (info --json, list --json).
#pragma once

#include <string>

// A JSON string of a file name; bytes that are not UTF-8 become U+FFFD, one
// for each broken sequence, so the output always parses.
std::string JsonString(const std::string& text);
