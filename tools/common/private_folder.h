// A folder of our own for what a command hands to libcdio or the player (a
// link under the name they look for, a movie copied out of an image): made
// by mkdtemp under $TMPDIR (else /tmp), holding only entries of names we
// choose. Removing it removes only what was made through it, so that an
// error path can never take away a file it did not make.
#pragma once

#include <string>
#include <vector>

class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder() { Remove(); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes the folder, if not made yet. Throws a Failure without a subject.
    void Make();
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // A symbolic link `name` (a plain name of ours) to `target`; its path.
    // Throws a Failure without a subject.
    std::string Link(const std::string& name, const std::string& target);
    // A new file `name`, open for writing, only ours to read; its descriptor,
    // *path its path. Throws a Failure without a subject.
    int Create(const std::string& name, std::string* path);

    // Removes the entries made here, then the folder. Safe to call again.
    void Remove();

private:
    std::string Entry(const std::string& name) const;

    std::string path_;
    std::vector<std::string> entries_;  // paths made in it, to remove
};
