// Outputs that appear whole or not at all: a file or a folder is made under
// a hidden temporary name beside its own, so that the rename at the end stays
// within one file system, and is removed again if the work does not finish,
// whether it fails or a signal stops it.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/options.h"

// What becomes of an output that exists already: ask on a terminal and
// refuse otherwise (the default), or -y and -n.
enum OverwriteRule { OVERWRITE_ASK, OVERWRITE_ALWAYS, OVERWRITE_NEVER };

// The -y and -n options of a command that writes outputs; both together are
// a usage error.
Option OverwriteYesOption();
Option OverwriteNoOption();

// Decides whether the output at `path` may be written: nothing there, or
// the rule or the user's answer lets it be replaced. Asks at most once for a
// path; a command that works long before it writes calls it up front. Throws
// a Failure without a subject when the output is to stay as it is.
void ClaimOutput(const std::string& path);

// Where writing `path` lands: the file a symbolic link leads to, through
// every link in turn, or `path` itself.
std::string ResolveOutputPath(const std::string& path);

// The mkstemp/mkdtemp pattern of a hidden temporary sibling of `base` in
// `folder` (empty or ending in /): "." + base + ".XXXXXX", with base cut
// short, at a character's start, so that the name fits NAME_MAX wherever
// base itself does.
std::string TempSiblingPattern(const std::string& folder, const std::string& base);

class AtomicOutput {
public:
    enum Shape { FILE_OUTPUT, FOLDER_OUTPUT };

    // Makes the temporary file or folder beside `path`, or beside the file a
    // link at `path` leads to, once ClaimOutput allows it. A folder output
    // may take the place of an empty folder, never of anything else. From here on
    // SIGINT, SIGTERM and SIGHUP stop the work at its next Step. Throws a
    // Failure without a subject when it cannot be made.
    AtomicOutput(const std::string& path, Shape shape);
    // Removes the temporary output, and all a folder holds, unless committed.
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Where to write: the temporary file, or the temporary folder.
    const std::string& temp() const { return temp_; }
    bool folder() const { return shape_ == FOLDER_OUTPUT; }
    // The folder the output takes its name in ("." for a bare name).
    std::string parent() const;

    // Between two steps of the work: throws when a signal has come, or when
    // the temporary output is gone (its folder removed), rather than write on
    // into a file that no rename can save.
    void Step() const;
    // Throws when the temporary output is gone; a write that fails for that
    // reason says little ("Input/output error"), this says what happened.
    void CheckPresent() const;
    // Gives the output the usual mode and its own name. What appeared at
    // that name while the work went on is not replaced unless allowed.
    void Commit();

private:
    void Remove();

    Shape shape_;
    std::string temp_;      // empty once committed or removed
    std::string final_;     // the path without a folder's trailing slashes, links followed
    bool replace_ = false;  // an existing output may be replaced
};

// A file open for writing whole: each Write steps the output first.
class WholeFile {
public:
    WholeFile(const AtomicOutput& output, FILE* file) : output_(output), file_(file) {}
    // Throws the write's error.
    void Write(const void* data, size_t size);

private:
    const AtomicOutput& output_;
    FILE* file_;
};

// Writes the file at `path` whole or not at all: `write` fills it, and it
// takes its name once the data is on disk. Throws a Failure without a subject.
void WriteFileWhole(const std::string& path, const std::function<void(WholeFile&)>& write);

// Makes the names in `folder` durable, as a rename or a new folder is only
// once its folder is on disk. Throws a Failure naming the folder.
void SyncFolder(const std::string& folder);

// Files written whole as one batch, at the cost of one wait for the disk
// rather than one per file: each goes to its temporary file with its
// writeback started at once; Commit waits until every file's data is on disk,
// only then gives each its name, and makes the names durable in their
// folders. A file not committed leaves nothing behind.
class WholeFileBatch {
public:
    WholeFileBatch() = default;
    ~WholeFileBatch();
    WholeFileBatch(const WholeFileBatch&) = delete;
    WholeFileBatch& operator=(const WholeFileBatch&) = delete;

    // Starts the file at `path` (as WriteFileWhole would claim it); Write
    // fills it until End. Throws a Failure without a subject.
    void Begin(const std::string& path);
    // Writes straight from `data`, with no copy of its own.
    void Write(const void* data, size_t size);
    // The file being written is whole; it waits for Commit.
    void End();
    // Drops the file being written, if any.
    void Abandon();
    // Waits for the data of every ended file, names them, and waits for the
    // names. A failure names the file it concerns.
    void Commit();

private:
    struct Pending {
        std::unique_ptr<AtomicOutput> output;
        int fd = -1;
        std::string given;
    };
    static void Close(Pending& file);

    Pending current_;
    std::vector<Pending> ended_;
};
