// The C runtime's low-level file calls over POSIX, with the 32-bit signed
// offsets of the player's original platform.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/call_mark.h"
#include "platform/platform.h"

int _open(const char* path, int flags, ...) {
    common::MarkPlatformCall();
    if ((flags & 3) != _O_RDONLY) {
        errno = EINVAL;
        return -1;
    }
    // Opened shared: other programs may go on reading and writing the file.
    // Without waiting: a named pipe with no writer would hold the open up for
    // good, before the window is even shown.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int _read(int fd, void* buffer, unsigned int count) {
    common::MarkPlatformCall();
    // One call may deliver less than asked on a pipe; a file delivers all it has.
    unsigned int done = 0;
    while (done < count) {
        ssize_t n = read(fd, (char*)buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? (int)done : -1;
        }
        if (n == 0) break;
        done += (unsigned int)n;
    }
    return (int)done;
}

long _lseek(int fd, long offset, int origin) {
    common::MarkPlatformCall();
    off_t old = lseek(fd, 0, SEEK_CUR);
    if (old < 0) return -1;
    off_t result = lseek(fd, (off_t)offset, origin);
    if (result < 0) return -1;
    if (result > INT32_MAX) {
        // Past what a 32-bit offset can say: fail and stay where we were.
        lseek(fd, old, SEEK_SET);
        errno = EINVAL;
        return -1;
    }
    return (long)result;
}

long _tell(int fd) { return _lseek(fd, 0, SEEK_CUR); }

long long _filelengthi64(int fd) {
    common::MarkPlatformCall();
    off_t old = lseek(fd, 0, SEEK_CUR);
    if (old < 0) return -1;
    off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, old, SEEK_SET);
    return end < 0 ? -1 : (long long)end;
}

int _eof(int fd) {
    common::MarkPlatformCall();
    off_t position = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (position < 0 || fstat(fd, &st) != 0) return -1;
    return position == st.st_size ? 1 : 0;
}
