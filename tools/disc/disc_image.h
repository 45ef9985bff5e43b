// Disc images as veldrin-tool reads them: a plain ISO 9660 image (.iso, the
// 2048-byte sectors of the data track) or a cue sheet with its raw BIN
// (2352-byte sectors, Mode 1 or Mode 2 Form 1). libcdio reads the sectors and
// the file system; this is the thin layer the commands share.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/private_folder.h"
#include "format/stream_layout.h"

struct DiscFile {
    std::string path;  // from the root, without the ";1" version: "FMV/OPN.STM"
    std::string name;  // its last part
    uint32_t lsn = 0;  // first sector
    int64_t size = 0;  // bytes
    bool movie = false;
    StreamKind kind = STREAM_OPENING;  // when movie
};

// Every function here throws a Failure without a subject where it cannot
// go on; the commands know what to name.
struct DiscImage;
struct DiscImageCloser {
    void operator()(DiscImage* image) const;
};
using DiscImagePtr = std::unique_ptr<DiscImage, DiscImageCloser>;

// Opens an image and reads its whole directory tree, files sorted by path.
// Fails when it is not an image veldrin-tool can read.
DiscImagePtr OpenDiscImage(const std::string& path);
const std::vector<DiscFile>& DiscFiles(const DiscImage* image);
// Prints on stderr, one line each, what the reading left out and why (a
// symbolic link inside the image), naming the image as `path`.
void ReportDiscNotes(const DiscImage* image, const std::string& path);

// Hands a file's bytes to sink in order. Fails when a sector cannot be read
// ("read failed at sector N"), after handing on what was read before it.
void ReadDiscFile(DiscImage* image, const DiscFile& file,
                  const std::function<void(const void*, size_t)>& sink);

// The file a name stands for: a path from the root ("FMV/OPN.STM", any case,
// with or without its version), or the name of exactly one movie. Fails with
// a line that lists the movies there otherwise.
const DiscFile& FindDiscFile(const DiscImage* image, const std::string& name);
// "FMV/OPN.STM, GOODEND.STM" or "none".
std::string MovieNames(const DiscImage* image);

// Splits "IMAGE//PATH" where IMAGE is an existing file. False for anything
// else, such as a loose file's path with a doubled slash inside a folder.
bool SplitImagePath(const std::string& text, std::string* image, std::string* inner);

// Our own name for a copy of a movie that the player takes as that movie:
// the known movie name the file's name ends with ("goodend.stm").
std::string PlayedName(const DiscFile& file);

// Copies a file of the image into `folder` (made if need be) under asName,
// a name of ours; its path. On a failure the folder is removed, with only
// what was made in it.
std::string CopyToPrivateFolder(DiscImage* image, const DiscFile& file, const std::string& asName,
                                PrivateFolder* folder);
