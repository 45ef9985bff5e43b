// The movie that export and info play on the capture backend: the file
// checked, its kind, and the path the player is given.
#pragma once

#include <stdint.h>

#include <string>

#include "common/private_folder.h"
#include "platform/capture/capture.h"
#include "playback/stream_layout.h"

struct MovieInput {
    std::string path;  // as given
    StreamKind kind;
    int64_t size = 0;      // bytes
    std::string playPath;  // what the player opens: the path, or a link or copy named for the kind
    PrivateFolder folder;  // holds that link or copy, removed by CloseMovieInput

    MovieInput() = default;
    ~MovieInput();
    MovieInput(const MovieInput&) = delete;
    MovieInput& operator=(const MovieInput&) = delete;
};

// Checks that the file can be read and finds its kind: from its name as the
// player does, or from kindOverride (a kind or a movie's file name) when not
// empty. Throws a Failure without a subject otherwise.
void OpenMovieInput(const std::string& path, const std::string& kindOverride, MovieInput* input);
// Removes the link, if any; the player may go on with the movie it opened.
void CloseMovieInput(MovieInput* input);

// Frames the player shows of the movie, from a walk of its own; -1 when that
// fails or an interrupt stops it.
int CountFrames(const MovieInput& input);

// A player's message box as one line.
std::string MessageLine(const std::string& text, const std::string& caption);
