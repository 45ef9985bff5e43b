// libFuzzer target: arbitrary bytes as a disc image through the disc layer
// (tools/disc): the checks of a cue sheet, libcdio's opening of the image,
// the walk of its folders and the reading of its files.
//
// Input: byte 0 picks the shape (value % 2):
//   0: an ISO 9660 image. The bytes after it are the image from sector 16
//      on (the volume descriptors); the 16 sectors before, which the file
//      system never reads, are zeros. A small input reaches the directory.
//   1: a cue sheet and its BIN. Bytes 1-2 give the sheet's length
//      (little-endian), the sheet follows, and the rest is the BIN's raw
//      sectors from sector 16 on, after 16 raw sectors of zeros. The sheet
//      and the BIN are "disc.cue" and "disc.bin" in a private folder.
//
// Both are written to files, as libcdio reads only files. A read stops after
// kReadBytes bytes of each of the first kReadFiles files: an image may claim
// a file of 4 GiB, and the reads would otherwise dwarf the walk.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/failure.h"
#include "disc/disc_image.h"

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kRawSector = 2352;
constexpr size_t kSkippedSectors = 16;
constexpr size_t kReadFiles = 16;
constexpr size_t kReadBytes = 256 * 1024;

struct Stop {};

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    fprintf(stderr, "fuzz_disc: %s (%s)\n", what, detail.c_str());
    abort();
}

std::string g_folder;

// The folder and the files written into it, when the process ends.
void RemoveFolder() {
    for (const char* name : {"/image.iso", "/disc.cue", "/disc.bin"}) {
        unlink((g_folder + name).c_str());
    }
    rmdir(g_folder.c_str());
}

const std::string& Folder() {
    if (g_folder.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/fuzz-disc-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("fuzz_disc: mkdtemp");
            exit(1);
        }
        g_folder = pattern;
        atexit(RemoveFolder);
    }
    return g_folder;
}

void WriteFile(const std::string& path, size_t zeros, const uint8_t* data, size_t size) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) {
        perror("fuzz_disc: fopen");
        exit(1);
    }
    static const uint8_t kZeros[kRawSector] = {};
    for (size_t left = zeros; left > 0;) {
        size_t n = left < sizeof kZeros ? left : sizeof kZeros;
        fwrite(kZeros, 1, n, out);
        left -= n;
    }
    if (size) fwrite(data, 1, size, out);
    if (fclose(out) != 0) {
        perror("fuzz_disc: write");
        exit(1);
    }
}

// What the walk promises of every path: components that are plain names.
void CheckPath(const std::string& path) {
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) {
            Finding("a path with a part that is not a plain name", path);
        }
        for (unsigned char c : part) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                Finding("a control character or backslash", path);
        }
        if (slash == std::string::npos) return;
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string image;
    if (data[0] % 2 == 0) {
        image = Folder() + "/image.iso";
        WriteFile(image, kSkippedSectors * kSector, data + 1, size - 1);
    } else {
        if (size < 3) return 0;
        size_t sheet = data[1] | (size_t)data[2] << 8;
        if (sheet > size - 3) sheet = size - 3;
        image = Folder() + "/disc.cue";
        WriteFile(image, 0, data + 3, sheet);
        WriteFile(Folder() + "/disc.bin", kSkippedSectors * kRawSector, data + 3 + sheet,
                  size - 3 - sheet);
    }

    try {
        DiscImagePtr disc = OpenDiscImage(image);
        const std::vector<DiscFile>& files = DiscFiles(disc.get());
        for (size_t i = 0; i < files.size(); ++i) {
            const DiscFile& file = files[i];
            CheckPath(file.path);
            if (i > 0 && file.path < files[i - 1].path) {
                Finding("files out of order", files[i - 1].path + " " + file.path);
            }
            if (file.size < 0) Finding("a negative size", file.path);
        }
        MovieNames(disc.get());
        for (size_t i = 0; i < files.size() && i < kReadFiles; ++i) {
            const DiscFile& file = files[i];
            int64_t got = 0;
            try {
                ReadDiscFile(disc.get(), file, [&](const void*, size_t n) {
                    got += (int64_t)n;
                    if (got > file.size) Finding("more bytes than the file holds", file.path);
                    if (got >= (int64_t)kReadBytes) throw Stop{};
                });
                if (got != file.size) Finding("a read that ended short without failing", file.path);
            } catch (const Stop&) {
            } catch (const Failure&) {
            }
            try {
                FindDiscFile(disc.get(), file.path);
            } catch (const Failure&) {
                Finding("a listed file that cannot be found by its path", file.path);
            }
        }
    } catch (const Failure&) {
    }
    return 0;
}
