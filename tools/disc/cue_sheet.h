// A cue sheet checked before libcdio reads it. libcdio's reader trusts its
// sheet: it reads past its track table when the first TRACK number is high,
// splits long lines and takes their tails for commands, and opens whatever a
// FILE or CDTEXTFILE line names, a FIFO too. So it is never given the sheet
// itself but a copy of ours: the lines it needs, checked, with each FILE line
// naming a link to the regular file that was checked.
#pragma once

#include <string>
#include <vector>

// The longest line taken, and the largest sheet: a real sheet's lines are a
// path or a few words, and 99 tracks take a few kilobytes.
constexpr size_t kLongestCueLine = 1024;
constexpr size_t kLargestCueSheet = 1 << 20;

struct CueSheet {
    // The files of the FILE lines, in order, as paths, each a regular file
    // when read; when no line names one, the BIN beside the sheet of its name.
    std::vector<std::string> files;
    // The sheet for libcdio: FILE line N names CueFileLink(N).
    std::string text;
};

// Reads and checks the sheet at `path`. Throws a Failure without a subject
// naming the line at fault.
CueSheet ReadCueSheet(const std::string& path);

// "disc.bin" for the first file (the name libcdio derives from "disc.cue"),
// "disc-N.bin" after it.
std::string CueFileLink(size_t index);
