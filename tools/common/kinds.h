// Kinds of movie as the tool's words name them.
#pragma once

#include <string>

#include "playback/stream_layout.h"

// A kind by name ("opening", "ending", "lms") or by one of its movies' file
// names, any case.
bool ParseKind(const std::string& text, StreamKind* kind);
const char* KindName(StreamKind kind);
// The file name a movie of that kind is played under ("opn.stm", ...).
const char* KindFileName(StreamKind kind);
// The kind a word names; otherwise a Failure about the word with one text
// for every command, and `exitCode` (2 where the kind is an argument of the
// command line's own, as sample's KIND).
StreamKind KindOf(const std::string& word, int exitCode = 1);
