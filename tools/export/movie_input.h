// The movie that export and info play on the capture backend: the file
// checked, its kind, and the path the player is given.
#pragma once

#include <stdint.h>

#include <string>

#include "common/private_folder.h"
#include "format/stream_layout.h"
#include "platform/capture/capture.h"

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

// One run of the player on the capture backend.
struct PlayerRun {
    capture::Result result{};
    std::string message;  // its last message box, as one line
};
// Runs the player on the movie with the handlers; their message handler is
// RunPlayer's own, which keeps the box for CheckPlayerEnd. What the handlers
// throw leaves through it.
PlayerRun RunPlayer(const MovieInput& input, capture::Handlers handlers);
// A run that did not end with exit code 0 throws a Failure naming
// `subject`: the player's message box (or its exit code) as the reason, and
// the player's exit code as the tool's (1 where its low byte is 0).
void CheckPlayerEnd(const PlayerRun& run, const std::string& subject);

// Frames the player shows of the movie, from a walk of its own; -1 when that
// fails or an interrupt stops it.
int CountFrames(const MovieInput& input);
