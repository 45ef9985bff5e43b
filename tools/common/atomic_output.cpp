#include "common/atomic_output.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/failure.h"
#include "common/interrupt.h"

namespace {

[[noreturn]] void FailErrno() { Fail(strerror(errno)); }

OverwriteRule rule = OVERWRITE_ASK;

// The answers given for each output, by the path written.
std::map<std::string, bool>& Claims() {
    static std::map<std::string, bool> claims;
    return claims;
}

// A line from the terminal; a signal caught meanwhile ends the wait. One
// caught just before a poll begins interrupts nothing, so the poll wakes now
// and then to look.
std::string ReadAnswer() {
    constexpr int kLookMs = 100;
    std::string line;
    for (;;) {
        StopIfInterrupted();
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, kLookMs);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno != EINTR) return line;
            continue;
        }
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            StopIfInterrupted();
            continue;
        }
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

// Whether the output at `target` (links followed) may replace what is there.
bool Claim(const std::string& given, const std::string& target) {
    auto known = Claims().find(target);
    if (known != Claims().end()) return known->second;
    struct stat st;
    bool replace = false;
    if (stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A folder is not asked about: a new or empty one is taken, any other
        // thing refused, whatever the rule.
        if (rule == OVERWRITE_NEVER) Fail("exists already, and -n keeps it");
        // The new file takes this name alone: the other names of the old one
        // would keep its old content, which the user would not expect.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
            if (rule != OVERWRITE_ALWAYS) {
                Fail("exists already and has " + std::to_string(st.st_nlink - 1) +
                     " other hard link(s), which would keep the old content "
                     "(-y replaces this name alone)");
            }
            fprintf(stderr,
                    "veldrin-tool: %s: note: replaced under this name alone; its %lu other "
                    "hard link(s) keep the old content\n",
                    Printable(given).c_str(), (unsigned long)(st.st_nlink - 1));
        }
        if (rule == OVERWRITE_ASK) {
            if (isatty(STDIN_FILENO) != 1) {
                Fail("exists already (-y overwrites it, -n keeps it without asking)");
            }
            fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", given.c_str());
            fflush(stderr);
            std::string answer = ReadAnswer();
            size_t first = answer.find_first_not_of(" \t");
            if (first == std::string::npos || (answer[first] != 'y' && answer[first] != 'Y')) {
                Fail("exists already; not overwritten");
            }
        }
        replace = true;
    }
    Claims()[target] = replace;
    return replace;
}

// The name without a folder's trailing slashes.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Renames without replacing anything at `to`; false with EEXIST when
// something is there.
bool RenameNoReplace(const std::string& from, const std::string& to, bool folder) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name
    // as the rename would.
    if (!folder) {
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) return false;
    }
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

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

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(folder, strerror(errno));
    int rc = fsync(fd);
    int error = errno;
    close(fd);
    // A folder that cannot be synced (some file systems refuse) holds nothing
    // the rename did not already make visible.
    if (rc != 0 && error != EINVAL && error != EROFS) Fail(folder, strerror(error));
}

Option OverwriteYesOption() {
    return {"-y", nullptr, [](const std::string&) {
                if (rule == OVERWRITE_NEVER) UsageError("-y and -n go against each other");
                rule = OVERWRITE_ALWAYS;
            }};
}

Option OverwriteNoOption() {
    return {"-n", nullptr, [](const std::string&) {
                if (rule == OVERWRITE_ALWAYS) UsageError("-y and -n go against each other");
                rule = OVERWRITE_NEVER;
            }};
}

std::string ResolveOutputPath(const std::string& path) {
    std::string at = path;
    // As many links as the kernel follows before ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = readlink(at.c_str(), target.data(), PATH_MAX);
        if (n <= 0) return at;
        std::string to(target.data(), (size_t)n);
        if (to[0] != '/') {
            size_t slash = at.rfind('/');
            if (slash != std::string::npos) to = at.substr(0, slash + 1) + to;
        }
        at = WithoutTrailingSlashes(to);
    }
    Fail(strerror(ELOOP));
}

void ClaimOutput(const std::string& path) {
    std::string given = WithoutTrailingSlashes(path);
    Claim(given, ResolveOutputPath(given));
}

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
    if (folder()) final_ = WithoutTrailingSlashes(final_);
    // Through a link the file it leads to is replaced, in its own folder, so
    // that the rename stays on one file system and the link stays a link.
    std::string given = final_;
    final_ = ResolveOutputPath(given);
    struct stat st;
    if (!folder()) {
        if (stat(final_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("is a folder");
        replace_ = Claim(given, final_);
    }
    size_t slash = final_.rfind('/');
    std::string parent = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") Fail("not a name to write");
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

std::string AtomicOutput::parent() const {
    size_t slash = final_.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : final_.substr(0, slash);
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
    // mkstemp and mkdtemp keep their results private; give OUT the usual
    // mode, or the permissions of the file it replaces (a private 0600 file
    // stays private).
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = (folder() ? 0777 : 0666) & ~mask;
    struct stat old;
    if (replace_ && stat(final_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 0777;
    }
    chmod(temp_.c_str(), mode);
    bool renamed = replace_ ? rename(temp_.c_str(), final_.c_str()) == 0
                            : RenameNoReplace(temp_, final_, folder());
    if (!renamed) {
        if (errno == EEXIST || errno == ENOTEMPTY) {
            Fail("appeared while it was being written, and is left as it is");
        }
        FailErrno();
    }
    temp_.clear();
    // This run's own output: written again, it is replaced without a word.
    Claims()[final_] = true;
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
    SyncFolder(output.parent());
}

// Past this many files a batch commits what it holds, so that its open
// files stay well within the process's limit.
constexpr size_t kBatchFiles = 64;

WholeFileBatch::~WholeFileBatch() {
    Close(current_);
    for (Pending& file : ended_) Close(file);
}

void WholeFileBatch::Close(Pending& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.output.reset();  // removes the temporary file unless committed
}

void WholeFileBatch::Begin(const std::string& path) {
    Abandon();
    current_.given = path;
    current_.output = std::make_unique<AtomicOutput>(path, AtomicOutput::FILE_OUTPUT);
    current_.fd = open(current_.output->temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (current_.fd < 0) FailErrno();
}

void WholeFileBatch::Write(const void* data, size_t size) {
    StopIfInterrupted();
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(current_.fd, p, size);
        if (n < 0 && errno == EINTR) {
            StopIfInterrupted();
            continue;
        }
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            current_.output->CheckPresent();
            Fail(strerror(error));
        }
        p += n;
        size -= (size_t)n;
    }
}

void WholeFileBatch::End() {
    // The disk starts on this file while the next one is read; Commit's
    // fsync then waits for little.
    sync_file_range(current_.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ended_.push_back(std::move(current_));
    current_ = Pending();
    if (ended_.size() >= kBatchFiles) Commit();
}

void WholeFileBatch::Abandon() { Close(current_); }

void WholeFileBatch::Commit() {
    // Every file's data first: no name appears before all of them are whole
    // on disk, so a crash leaves none half written.
    for (Pending& file : ended_) {
        NameSubject(file.given, [&] {
            StopIfInterrupted();
            if (fsync(file.fd) != 0) FailErrno();
            int rc = close(file.fd);
            file.fd = -1;
            if (rc != 0) FailErrno();
        });
    }
    std::vector<std::string> folders;
    std::vector<Pending> ended = std::move(ended_);
    ended_.clear();
    for (Pending& file : ended) {
        NameSubject(file.given, [&] {
            file.output->Commit();
            std::string folder = file.output->parent();
            bool known = false;
            for (const std::string& f : folders) known = known || f == folder;
            if (!known) folders.push_back(folder);
        });
    }
    for (const std::string& folder : folders) SyncFolder(folder);
}
