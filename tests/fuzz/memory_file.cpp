/*
 * Stands in for the C runtime's low-level file calls, so code that opens, reads and seeks gets its
 * bytes from file-scope state instead of a disk. ServeMemoryFile sets that state and must run
 * before _open, which in turn must succeed before the other calls do anything but return -1. Reads
 * and seeks share one position.
 */
#include "memory_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define VELDRIN_FUZZ_ASAN 1
#endif
#endif

namespace {

std::string servedName;
std::vector<uint8_t> pattern;
int64_t fileSize = 0;
bool repeated = false;

// One handle at a time: the player opens its stream once.
constexpr int kHandle = 3;
bool isOpen = false;
int64_t position = 0;

}  // namespace

void ServeMemoryFile(const char* name, const uint8_t* bytes, size_t count, int64_t repeatedSize) {
    servedName = name;
    pattern.assign(bytes, bytes + count);
    repeated = repeatedSize != 0;
    fileSize = repeated ? repeatedSize : (int64_t)count;
    isOpen = false;
    position = 0;
}

int _open(const char* path, int flags, ...) {
    // There is no close here, so a second open fails until ServeMemoryFile clears isOpen. The low
    // two bits of flags hold the access mode.
    if (isOpen || servedName != path || (flags & 3) != _O_RDONLY) {
        errno = ENOENT;
        return -1;
    }
    isOpen = true;
    position = 0;
    return kHandle;
}

int _read(int fd, void* buffer, unsigned int count) {
    if (fd != kHandle || !isOpen) return -1;
#ifdef VELDRIN_FUZZ_ASAN
    // The whole buffer the player names must be its own, however little the
    // file has left to give.
    if (count > 0 && __asan_region_is_poisoned(buffer, count) != nullptr) {
        fprintf(stderr, "fuzz_stream: a read of %u bytes into a smaller buffer\n", count);
        abort();
    }
#endif
    // A seek may leave position past the end; the read then gives 0 bytes, not a negative count.
    int64_t available = position < fileSize ? fileSize - position : 0;
    size_t n = available < (int64_t)count ? (size_t)available : count;
    uint8_t* out = (uint8_t*)buffer;
    if (n > 0 && !repeated) {
        memcpy(out, pattern.data() + position, n);
    } else if (n > 0 && pattern.empty()) {
        memset(out, 0, n);
    } else if (n > 0) {
        size_t period = pattern.size();
        for (size_t done = 0; done < n;) {
            // With a 5-byte pattern, position 7 and n 6, the first pass copies 3 bytes from offset
            // 2, the second 3 from offset 0.
            size_t at = (size_t)((position + (int64_t)done) % (int64_t)period);
            size_t take = period - at < n - done ? period - at : n - done;
            memcpy(out + done, pattern.data() + at, take);
            done += take;
        }
    }
    position += (int64_t)n;
    return (int)n;
}

long _lseek(int fd, long offset, int origin) {
    if (fd != kHandle || !isOpen) return -1;
    int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? position : fileSize;
    int64_t target = base + offset;
    // Offsets are 32-bit and signed, as on the player's original platform.
    if (target < 0 || target > INT32_MAX) return -1;
    position = target;
    return (long)position;
}

// Reads alone can carry position beyond INT32_MAX, and this then returns -1.
long _tell(int fd) { return _lseek(fd, 0, SEEK_CUR); }

long long _filelengthi64(int fd) {
    if (fd != kHandle || !isOpen) return -1;
    return fileSize;
}

int _eof(int fd) {
    if (fd != kHandle || !isOpen) return -1;
    return position == fileSize ? 1 : 0;
}
