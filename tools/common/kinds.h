// Kinds of movie as the tool's words name them.
#pragma once

#include <string>

#include "format/stream_layout.h"

// A kind by name ("opening", "ending", "lms") or by one of its movies' file
// names, any case.
bool ParseKind(const std::string& text, StreamKind* kind);
const char* KindName(StreamKind kind);
// The file name a movie of that kind is played under ("opn.stm", ...).
const char* KindFileName(StreamKind kind);
// The kind a word names; otherwise a Failure about the word with one text
// and one exit code for every command: a word that names no kind is a usage
// error (exit 2), whether it is an argument or the value of --kind.
StreamKind KindOf(const std::string& word);
