/*
 * Maps words to stream kinds and back, by the names here and the file names in kStreamParams, both
 * indexed by the kind's value.
 */
#include "common/kinds.h"

#include <strings.h>

#include "common/failure.h"

namespace {

// The order must follow the values of StreamKind, as ParseKind casts the index back to one.
constexpr const char* kKindNames[kStreamKindCount] = {"opening", "ending", "lms"};
const char kUnknownKind[] = "unknown kind (opening, ending, lms or a movie's file name)";

}  // namespace

bool ParseKind(const std::string& text, StreamKind* kind) {
    for (int k = 0; k < kStreamKindCount; ++k) {
        const StreamParams& params = kStreamParams[k];
        bool match = strcasecmp(text.c_str(), kKindNames[k]) == 0;
        for (const char* name : params.names) {
            // A name slot may be null, which strcasecmp must not be given.
            if (name && strcasecmp(text.c_str(), name) == 0) match = true;
        }
        if (match) {
            *kind = static_cast<StreamKind>(k);
            return true;
        }
    }
    return false;
}

const char* KindName(StreamKind kind) { return kKindNames[kind]; }

const char* KindFileName(StreamKind kind) {
    // The ending kind lists "badend.stm" first; a sample is the good ending.
    const StreamParams& params = ParamsOf(kind);
    return kind == STREAM_ENDING && params.names[1] ? params.names[1] : params.names[0];
}

StreamKind KindOf(const std::string& word) {
    StreamKind kind;
    // Exit code 2 without the usage flag, so Report prints the word as the subject and gives no
    // --help hint.
    if (!ParseKind(word, &kind)) throw Failure{word, kUnknownKind, 2};
    return kind;
}
