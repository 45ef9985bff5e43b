#include "common/atomic_output.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/failure.h"
#include "common/interrupt.h"

namespace {

[[noreturn]] void FailErrno() { Fail(strerror(errno)); }

// Empties a folder of the files the work put into it (it makes no folders).
void RemoveFolder(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

std::string TempSiblingPattern(const std::string& folder, const std::string& base) {
    const char kSuffix[] = ".XXXXXX";
    size_t room = NAME_MAX - 1 - (sizeof kSuffix - 1);  // less "." and the suffix
    size_t keep = base.size();
    if (keep > room) {
        keep = room;
        // Not into the middle of a UTF-8 sequence.
        while (keep > 0 && ((unsigned char)base[keep] & 0xC0) == 0x80) --keep;
    }
    return folder + "." + base.substr(0, keep) + kSuffix;
}

AtomicOutput::AtomicOutput(const std::string& path, Shape shape) : shape_(shape), final_(path) {
    while (folder() && final_.size() > 1 && final_.back() == '/') final_.pop_back();
    size_t slash = final_.rfind('/');
    std::string parent = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") Fail("not a name to write");
    struct stat st;
    if (folder() && stat(final_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) Fail("exists and is not a folder");
        if (rmdir(final_.c_str()) != 0) {
            // Only an empty folder gives way.
            if (errno == ENOTEMPTY || errno == EEXIST) Fail("folder exists and is not empty");
            FailErrno();
        }
    }
    CatchInterrupts();
    std::string pattern = TempSiblingPattern(parent, base);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (folder()) {
        if (!mkdtemp(name.data())) FailErrno();
    } else {
        int fd = mkstemp(name.data());
        if (fd < 0) FailErrno();
        close(fd);
    }
    temp_ = name.data();
}

AtomicOutput::~AtomicOutput() { Remove(); }

void AtomicOutput::Remove() {
    if (temp_.empty()) return;
    if (folder()) {
        RemoveFolder(temp_);
    } else {
        unlink(temp_.c_str());
    }
    temp_.clear();
}

void AtomicOutput::Step() const {
    StopIfInterrupted();
    CheckPresent();
}

void AtomicOutput::CheckPresent() const {
    struct stat st;
    if (lstat(temp_.c_str(), &st) != 0) {
        Fail(std::string(folder() ? "the folder" : "the file") +
             " being written is gone: " + strerror(errno));
    }
}

void AtomicOutput::Commit() {
    // mkstemp and mkdtemp keep their results private; give OUT the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), (folder() ? 0777 : 0666) & ~mask);
    if (rename(temp_.c_str(), final_.c_str()) != 0) FailErrno();
    temp_.clear();
}

void WholeFile::Write(const void* data, size_t size) {
    StopIfInterrupted();
    errno = 0;
    if (fwrite(data, 1, size, file_) != size) {
        int error = errno;
        output_.CheckPresent();
        Fail(error ? strerror(error) : "write failed");
    }
}

void WriteFileWhole(const std::string& path, const std::function<void(WholeFile&)>& write) {
    AtomicOutput output(path, AtomicOutput::FILE_OUTPUT);
    FILE* file = fopen(output.temp().c_str(), "wb");
    if (!file) FailErrno();
    try {
        WholeFile whole(output, file);
        write(whole);
        errno = 0;
        if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
            FailErrno();
        }
    } catch (...) {
        fclose(file);
        throw;
    }
    if (fclose(file) != 0) FailErrno();
    StopIfInterrupted();
    output.Commit();
}
