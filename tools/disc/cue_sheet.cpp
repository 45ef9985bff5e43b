#include "disc/cue_sheet.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.h"

namespace {

// The highest track number a disc can hold.
constexpr int kLastTrack = 99;

std::string Line(size_t number) { return "line " + std::to_string(number); }

// The next word of `line` from *at on: a quoted text (without its quotes)
// or a run of characters up to a space or a tab. Empty at the end.
std::string NextWord(const std::string& line, size_t* at, bool* quoted = nullptr) {
    size_t i = line.find_first_not_of(" \t", *at);
    if (quoted) *quoted = false;
    if (i == std::string::npos) {
        *at = line.size();
        return "";
    }
    if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) end = line.size();
        *at = end + 1;
        if (quoted) *quoted = true;
        return line.substr(i + 1, end - i - 1);
    }
    size_t end = line.find_first_of(" \t", i);
    if (end == std::string::npos) end = line.size();
    *at = end;
    return line.substr(i, end - i);
}

// The file a FILE line names, checked: there, and a regular file (a FIFO
// would hang the reader, a device read without end).
std::string CheckedFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        Fail("the BIN it names is missing (" + path + ": " + strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode)) Fail("the BIN it names is not a regular file (" + path + ")");
    return path;
}

std::string ReadWhole(const std::string& path) {
    // Not blocking on a FIFO put in the sheet's place after it was looked at.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        Fail("not a disc image file");
    }
    if ((uint64_t)st.st_size > kLargestCueSheet) {
        close(fd);
        Fail("a cue sheet of more than " + std::to_string(kLargestCueSheet >> 20) +
             " MiB: not one a disc needs");
    }
    std::string text((size_t)st.st_size, '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    text.resize(got);
    return text;
}

}  // namespace

std::string CueFileLink(size_t index) {
    return index == 0 ? "disc.bin" : "disc-" + std::to_string(index) + ".bin";
}

CueSheet ReadCueSheet(const std::string& path) {
    std::string text = ReadWhole(path);
    CueSheet sheet;
    int lastTrack = 0;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Taken whole whatever its length, then refused past the limit, so
        // that no tail of a line is ever read as a command of its own.
        if (line.size() > kLongestCueLine) {
            Fail("the cue sheet's " + Line(number) + " is longer than " +
                 std::to_string(kLongestCueLine) + " characters");
        }
        if (line.find('\0') != std::string::npos || line.find('\r') != std::string::npos) {
            Fail("the cue sheet's " + Line(number) + " holds a NUL or a stray carriage return");
        }
        size_t at = 0;
        std::string keyword = NextWord(line, &at);
        if (strcasecmp(keyword.c_str(), "FILE") == 0) {
            std::string name = NextWord(line, &at);
            std::string type = NextWord(line, &at);
            if (name.empty()) Fail("the cue sheet's " + Line(number) + " names no file");
            // From the sheet's folder unless absolute.
            size_t slash = path.rfind('/');
            if (name[0] != '/' && slash != std::string::npos)
                name = path.substr(0, slash + 1) + name;
            sheet.files.push_back(CheckedFile(name));
            sheet.text += "FILE \"" + CueFileLink(sheet.files.size() - 1) + "\" " +
                          (type.empty() ? "BINARY" : type) + "\n";
        } else if (strcasecmp(keyword.c_str(), "TRACK") == 0) {
            std::string word = NextWord(line, &at);
            int track = 0;
            bool digits = !word.empty() && word.size() <= 2 &&
                          word.find_first_not_of("0123456789") == std::string::npos;
            if (digits) track = std::stoi(word);
            // Numbered 1, 2, 3... as a disc's tracks are.
            if (!digits || track != lastTrack + 1 || track > kLastTrack) {
                Fail("the cue sheet's " + Line(number) + " has TRACK " + word +
                     (lastTrack ? " after track " + std::to_string(lastTrack)
                                : " first; tracks are numbered from 1 up"));
            }
            lastTrack = track;
            sheet.text += line + "\n";
        } else if (strcasecmp(keyword.c_str(), "INDEX") == 0 ||
                   strcasecmp(keyword.c_str(), "PREGAP") == 0 ||
                   strcasecmp(keyword.c_str(), "POSTGAP") == 0 ||
                   strcasecmp(keyword.c_str(), "FLAGS") == 0) {
            sheet.text += line + "\n";
        }
        // REM, CD-TEXT and the rest say nothing of where the sectors are;
        // CDTEXTFILE would have libcdio open another file.
    }
    if (sheet.files.empty()) {
        // libcdio's own rule: the BIN of the sheet's name.
        std::string derived = path.substr(0, path.size() - 3) + "bin";
        sheet.files.push_back(CheckedFile(derived));
        sheet.text = "FILE \"" + CueFileLink(0) + "\" BINARY\n" + sheet.text;
    }
    return sheet;
}
