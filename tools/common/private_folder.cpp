/*
 * Keeps a temporary folder that is made on first use and remembers the entries put in it. Link and
 * Create both call Make, check the name through Entry and record the path only once the system
 * call has succeeded, so Remove unlinks just what they made.
 */
#include "common/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/failure.h"

void PrivateFolder::Make() {
    if (made()) return;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/veldrin-tool-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable copy that ends in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) Fail(std::string("temporary folder: ") + strerror(errno));
    path_ = name.data();
}

std::string PrivateFolder::Entry(const std::string& name) const {
    // Our own names only: one plain component, never a path.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        Fail("temporary file: '" + name + "' is not a plain name");
    }
    return path_ + "/" + name;
}

std::string PrivateFolder::Link(const std::string& name, const std::string& target) {
    Make();
    std::string path = Entry(name);
    if (symlink(target.c_str(), path.c_str()) != 0) {
        Fail(std::string("temporary link: ") + strerror(errno));
    }
    entries_.push_back(path);
    return path;
}

int PrivateFolder::Create(const std::string& name, std::string* path) {
    Make();
    *path = Entry(name);
    // O_EXCL refuses a name that is already there, even a link. The caller must close the
    // descriptor; Remove does not.
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail(std::string("temporary file: ") + strerror(errno));
    entries_.push_back(*path);
    return fd;
}

void PrivateFolder::Remove() {
    for (const std::string& entry : entries_) unlink(entry.c_str());
    entries_.clear();
    // rmdir takes only an empty folder, so one that holds anything else stays.
    if (made()) rmdir(path_.c_str());
    path_.clear();
}
