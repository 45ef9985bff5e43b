// A movie's kind by the end of its file name, against the layout's table of
// names (StreamParams::names): the one matching for everything around the
// player (the desktop's drops, the tools, the plugin). The player's own
// start-up has IdentifyStream, which gives the same answers.
#pragma once

#include "format/stream_layout.h"

// The answer for a text that ends in none of the names.
constexpr int kNoStreamKind = -1;

// The kind whose file name ends the text, ASCII letters compared without case
// whatever the locale, or kNoStreamKind.
int StreamKindOfName(const char* text);
