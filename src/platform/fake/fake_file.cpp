// Low-level file calls of the double, over files held in memory.
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "platform/common/backend.h"
#include "platform/fake/fake.h"

namespace fake {

// Keeps files in memory and answers the low-level file calls from them. Tests put entries into a
// table by path; _open looks one up and pairs it with a position under a new descriptor, which the
// other calls use to find it again. Reads and seeks on a known descriptor are logged with their
// outcome, and the reset hook clears the tables, logs and knobs together.
std::vector<ReadCall> reads;
std::vector<SeekCall> seeks;
bool failEof = false;
DWORD readCostMs = 0;

static std::map<std::string, std::shared_ptr<File>> files;
// Shares the file with the path table, so serving the same path again leaves open descriptors on
// the old contents, while a change to the File itself shows through them.
struct Handle {
    std::shared_ptr<File> file;
    long position;
};
static std::map<int, Handle> handles;
// Starts above 0, 1 and 2, the standard streams' descriptors.
static int nextHandle = 3;

static void ResetFiles() {
    reads.clear();
    seeks.clear();
    failEof = false;
    readCostMs = 0;
    files.clear();
    handles.clear();
    nextHandle = 3;
}
static const common::Install installed({.reset = ResetFiles});

void ServeFile(const std::string& path, std::vector<uint8_t> bytes) {
    auto f = std::make_shared<File>();
    f->bytes = std::move(bytes);
    files[path] = f;
}

void ServeFolder(const std::string& path) {
    auto f = std::make_shared<File>();
    f->isFolder = true;
    files[path] = f;
}

void ServeRepeatedFile(const std::string& path, std::vector<uint8_t> pattern, int64_t size) {
    auto f = std::make_shared<File>();
    f->bytes = std::move(pattern);
    f->repeatedSize = size;
    files[path] = f;
}

static int64_t SizeOf(const File& f) {
    return f.repeatedSize != 0 ? f.repeatedSize : (int64_t)f.bytes.size();
}

std::shared_ptr<File> FileAt(const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? nullptr : it->second;
}

long PositionOf(int fd) {
    auto it = handles.find(fd);
    return it == handles.end() ? -1 : it->second.position;
}

}  // namespace fake

using namespace fake;

int _open(const char* path, int flags, ...) {
    calls.push_back("_open");
    auto f = FileAt(path);
    // The low two flag bits hold the access mode. A missing path gives ENOENT; a folder or a
    // request to write gives EACCES.
    if (!f || f->isFolder || (flags & 3) != _O_RDONLY) {
        errno = f ? EACCES : ENOENT;
        return -1;
    }
    int fd = nextHandle++;
    handles[fd] = {f, 0};
    return fd;
}

int _read(int fd, void* buffer, unsigned int count) {
    clockMs += readCostMs;
    auto it = handles.find(fd);
    if (it == handles.end()) return -1;
    Handle& h = it->second;
    const File& f = *h.file;
    int64_t size = SizeOf(f);
    // Uses the size as it is now, so a file truncated below the position reads as 0 bytes instead
    // of running past its data.
    int64_t available = h.position < size ? size - h.position : 0;
    long n = available < (int64_t)count ? (long)available : (long)count;
    if (n > 0 && f.repeatedSize == 0) {
        // An empty pattern reads as zeros; it must not reach the loop below, whose modulo would
        // divide by zero.
        memcpy(buffer, f.bytes.data() + h.position, (size_t)n);
    } else if (n > 0 && f.bytes.empty()) {
        memset(buffer, 0, (size_t)n);
    } else if (n > 0) {
        long period = (long)f.bytes.size();
        // Copies up to the pattern's end, then wraps. With 4 pattern bytes, position 6 and 5 bytes
        // to read, it takes 2 from offset 2, then 3 from offset 0.
        for (long done = 0; done < n;) {
            long at = (h.position + done) % period;
            long take = period - at < n - done ? period - at : n - done;
            memcpy((uint8_t*)buffer + done, f.bytes.data() + at, (size_t)take);
            done += take;
        }
    }
    reads.push_back({fd, h.position, count, (int)n});
    h.position += n;
    return (int)n;
}

long _lseek(int fd, long offset, int origin) {
    auto it = handles.find(fd);
    if (it == handles.end()) return -1;
    Handle& h = it->second;
    int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h.position : SizeOf(*h.file);
    int64_t target = base + offset;
    long result = -1;
    // A target past the end is accepted, but one below 0 or beyond 32 bits leaves the position
    // alone and is logged as -1.
    if (target >= 0 && target <= INT32_MAX) {
        h.position = (long)target;
        result = h.position;
    }
    seeks.push_back({fd, offset, origin, result});
    return result;
}

long _tell(int fd) { return PositionOf(fd); }

long long _filelengthi64(int fd) {
    auto it = handles.find(fd);
    return it == handles.end() ? -1 : SizeOf(*it->second.file);
}

int _eof(int fd) {
    auto it = handles.find(fd);
    if (it == handles.end() || failEof) return -1;
    return it->second.position == SizeOf(*it->second.file) ? 1 : 0;
}
