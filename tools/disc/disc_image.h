// Disc images as veldrin-tool reads them: a plain ISO 9660 image (.iso, the
// 2048-byte sectors of the data track) or a cue sheet with its raw BIN
// (2352-byte sectors, Mode 1 or Mode 2 Form 1). libcdio reads the sectors and
// the file system; this is the thin layer the commands share.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "playback/stream_layout.h"

struct DiscFile {
    std::string path;  // from the root, without the ";1" version: "FMV/OPN.STM"
    std::string name;  // its last part
    uint32_t lsn = 0;  // first sector
    int64_t size = 0;  // bytes
    bool movie = false;
    StreamKind kind = STREAM_OPENING;  // when movie
};

struct DiscImage;

// Opens an image and reads its whole directory tree, files sorted by path.
// Null, with *error set, when it is not an image veldrin-tool can read.
DiscImage* OpenDiscImage(const std::string& path, std::string* error);
void CloseDiscImage(DiscImage* image);
const std::vector<DiscFile>& DiscFiles(const DiscImage* image);

// Hands a file's bytes to sink in order. False, with *error set, when a
// sector cannot be read ("read failed at sector N") or sink returns false.
bool ReadDiscFile(DiscImage* image, const DiscFile& file,
                  const std::function<bool(const void*, size_t)>& sink, std::string* error);

// The file a name stands for: a path from the root ("FMV/OPN.STM", any case,
// with or without its version), or the name of exactly one movie. Null, with
// *error set to a line that lists the movies there, otherwise.
const DiscFile* FindDiscFile(const DiscImage* image, const std::string& name, std::string* error);
// "FMV/OPN.STM, GOODEND.STM" or "none".
std::string MovieNames(const DiscImage* image);

// Splits "IMAGE//PATH" where IMAGE is an existing file. False for anything
// else, such as a loose file's path with a doubled slash inside a folder.
bool SplitImagePath(const std::string& text, std::string* image, std::string* inner);

// Writes a file of the image into a new private folder under its own name
// (or `asName` when not empty). *folder is that folder, *path the file in it.
bool ExtractToTempFolder(DiscImage* image, const DiscFile& file, const std::string& asName,
                         std::string* folder, std::string* path, std::string* error);
// Removes what ExtractToTempFolder made.
void RemoveTempFolder(const std::string& folder, const std::string& path);
