#include "disc/disc_image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "common/failure.h"
#include "common/interrupt.h"
#include "common/kinds.h"
#include "common/private_folder.h"
#include "common/text.h"
#include "disc/cue_sheet.h"
#include "format/stream_names.h"

struct DiscImage {
    iso9660_t* iso = nullptr;  // a plain ISO image
    // The plain ISO image's own file, whose sector N is at N * 2048: its
    // files are read straight into the caller's buffer, where libcdio's
    // stdio reads pass part of each through a buffer of their own.
    int isoFd = -1;
    CdIo_t* cdio = nullptr;  // a cue sheet and its BIN
    // Sectors of the data track that the BIN holds: past them libcdio's reads
    // of a cut BIN may report success with nothing read.
    uint32_t endLsn = 0;
    std::vector<DiscFile> files;
    std::vector<std::string> notes;
};

namespace {

// Sectors read at a time: large enough that a read costs little per byte.
constexpr uint32_t kReadRun = 256;

// libcdio speaks through its log; keep its first complaint for our own one line.
std::string g_cdioMessage;

void KeepCdioMessage(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_WARN && g_cdioMessage.empty()) g_cdioMessage = message;
}

// "OPN.STM;1" -> "OPN.STM"; "README.;1" -> "README".
std::string WithoutVersion(const char* name) {
    std::string text = name;
    size_t semicolon = text.rfind(';');
    if (semicolon != std::string::npos &&
        text.find_first_not_of("0123456789", semicolon + 1) == std::string::npos) {
        text.erase(semicolon);
    }
    if (text.size() > 1 && text.back() == '.') text.pop_back();
    return text;
}

CdioList_t* ReadDirectory(DiscImage* image, const std::string& path) {
    return image->iso ? iso9660_ifs_readdir(image->iso, path.c_str())
                      : iso9660_fs_readdir(image->cdio, path.c_str());
}

// Why `name`, from the image, cannot be one file's name here; null when it can.
// It becomes part of the paths written: one component, never a way out.
const char* NameFault(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "a name that means a folder";
    if (name.size() > NAME_MAX) return "longer than a file name can be";
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c == '/' || c == '\\') return "a name with a slash in it";
        if (c < 0x20 || c == 0x7F) return "a name with a control character in it";
        if (c == 0xC2 && i + 1 < name.size() && (unsigned char)name[i + 1] >= 0x80 &&
            (unsigned char)name[i + 1] < 0xA0) {
            return "a name with a control character in it";
        }
    }
    return nullptr;
}

// The walk's budget: a real disc holds some thousands of files in a few
// megabytes of folders; a damaged or hostile one may claim any number.
constexpr size_t kMostEntries = 200000;
constexpr uint64_t kMostFolderBytes = 64u << 20;
// Rock Ridge names libcdio returns this long or longer may have been cut.
constexpr size_t kCutRockRidgeName = 100;
// ISO 9660 nests 8 levels; Rock Ridge images may go deeper, but not this deep.
constexpr int kDeepest = 64;

struct Walk {
    DiscImage* image = nullptr;
    std::set<uint32_t> folders;  // extents walked, so that a loop is walked once
    size_t entries = 0;
    uint64_t folderBytes = 0;
};

// One sector of the data track; false when it cannot be read.
bool ReadSector(DiscImage* image, uint32_t lsn, unsigned char* out) {
    if (image->iso) return iso9660_iso_seek_read(image->iso, out, lsn, 1) == ISO_BLOCKSIZE;
    return lsn < image->endLsn &&
           cdio_read_data_sectors(image->cdio, out, lsn, ISO_BLOCKSIZE, 1) == DRIVER_OP_SUCCESS;
}

uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// libcdio reads a folder's records from a buffer of its whole sectors and
// copies each record's name by the length the record states, even past the
// buffer's end. So every record libcdio will meet (it steps over zero bytes
// one at a time) is checked here first to lie whole inside the buffer, its
// name inside the record.
void CheckFolderRecords(DiscImage* image, uint32_t lsn, uint32_t size, const std::string& shown) {
    const size_t bytes = ((size_t)size + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE * ISO_BLOCKSIZE;
    std::vector<unsigned char> folder(bytes);
    for (size_t done = 0; done < bytes; done += ISO_BLOCKSIZE) {
        // libcdio's own read of it fails too, and says so.
        if (!ReadSector(image, lsn + (uint32_t)(done / ISO_BLOCKSIZE), folder.data() + done))
            return;
    }
    for (size_t at = 0; at < bytes;) {
        size_t length = folder[at];
        if (length == 0) {
            ++at;
            continue;
        }
        if (at + 33 > bytes || length < 33 + (size_t)folder[at + 32] || at + length > bytes) {
            Fail("a damaged record in the folder " + shown);
        }
        at += length;
    }
}

// libcdio allocates a folder's whole claimed size before reading it; the
// subfolders' claims are checked on the walk, the roots' here, from the
// volume descriptors (the primary one and Joliet's), with their records.
void CheckRootSizes(DiscImage* image) {
    constexpr uint32_t kFirst = 16, kMostDescriptors = 32;
    unsigned char sector[ISO_BLOCKSIZE];
    for (uint32_t lsn = kFirst; lsn < kFirst + kMostDescriptors; ++lsn) {
        if (!ReadSector(image, lsn, sector) || memcmp(sector + 1, "CD001", 5) != 0) return;
        unsigned char type = sector[0];
        if (type == 255) return;  // the set's terminator
        if (type != 1 && type != 2) continue;
        const unsigned char* size = sector + 156 + 10;  // the root's record, little-endian half
        uint32_t bytes = size[0] | size[1] << 8 | size[2] << 16 | (uint32_t)size[3] << 24;
        if (bytes > kMostFolderBytes) {
            Fail("the root folder claims " + std::to_string(bytes) +
                 " bytes: not a disc's directory");
        }
        CheckFolderRecords(image, Le32(sector + 156 + 2), bytes, "/");
    }
}

// The Rock Ridge name of a directory record: its NM entries joined, through
// the continuation areas (CE) the record leads to. libcdio stops at the
// record's own bytes, so a long name (past about 110 bytes) comes back cut.
std::string RockRidgeName(DiscImage* image, const unsigned char* record, size_t length) {
    std::string name;
    size_t idLength = record[32];
    size_t at = 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
    const unsigned char* area = record;
    size_t end = length;
    unsigned char continued[ISO_BLOCKSIZE];
    // Continuation areas a name may take: 255 bytes need a few at most.
    for (int hops = 0; hops < 8;) {
        uint32_t nextBlock = 0, nextOffset = 0, nextLength = 0;
        while (at + 4 <= end) {
            const unsigned char* entry = area + at;
            size_t size = entry[2];
            if (size < 4 || at + size > end) break;
            if (entry[0] == 'S' && entry[1] == 'T') break;
            if (entry[0] == 'N' && entry[1] == 'M' && size >= 5 && !(entry[4] & 0x06)) {
                name.append((const char*)entry + 5, size - 5);
            } else if (entry[0] == 'C' && entry[1] == 'E' && size >= 28) {
                nextBlock = Le32(entry + 4);
                nextOffset = Le32(entry + 12);
                nextLength = Le32(entry + 20);
            }
            at += size;
        }
        if (nextLength == 0 || nextOffset >= ISO_BLOCKSIZE || ++hops >= 8 ||
            !ReadSector(image, nextBlock, continued)) {
            break;
        }
        area = continued;
        at = nextOffset;
        end = std::min<size_t>(ISO_BLOCKSIZE, (size_t)nextOffset + nextLength);
    }
    return name;
}

// The whole Rock Ridge names of a folder's records, by their first sector,
// in the order of the records.
std::vector<std::pair<uint32_t, std::string>> RockRidgeNames(DiscImage* image, uint32_t lsn,
                                                             uint32_t size) {
    std::vector<std::pair<uint32_t, std::string>> names;
    unsigned char sector[ISO_BLOCKSIZE];
    for (uint32_t done = 0; done < size; done += ISO_BLOCKSIZE) {
        if (!ReadSector(image, lsn + done / ISO_BLOCKSIZE, sector)) break;
        for (size_t at = 0; at < ISO_BLOCKSIZE;) {
            size_t length = sector[at];
            if (length < 34 || at + length > ISO_BLOCKSIZE) break;  // the sector's end
            names.emplace_back(Le32(sector + at + 2), RockRidgeName(image, sector + at, length));
            at += length;
        }
    }
    return names;
}

// `path` is the folder's path as listed; `lookup` the same path in libcdio's
// names, which is how libcdio finds it.
void ReadTree(Walk& walk, const std::string& path, const std::string& lookup, int depth) {
    DiscImage* image = walk.image;
    std::string shown = "/" + path;
    if (depth > kDeepest) {
        Fail("the folder " + shown + " is nested more than " + std::to_string(kDeepest) +
             " deep: not a disc's directory");
    }
    CdioList_t* entries = ReadDirectory(image, lookup.empty() ? "/" : lookup);
    if (!entries) Fail("cannot read the folder " + shown);
    struct Freed {
        CdioList_t* list;
        ~Freed() { iso9660_filelist_free(list); }
    } freed{entries};
    struct Folder {
        std::string path, lookup;
        const iso9660_stat_t* stat;
    };
    std::vector<Folder> folders;
    // Where the folder is, from its own record, for names libcdio cut.
    uint32_t folderLsn = 0, folderSize = 0;
    std::vector<std::pair<uint32_t, std::string>> rockRidge;
    bool rockRidgeRead = false;
    size_t rockRidgeAt = 0;
    int index = 0;
    for (CdioListNode_t* node = _cdio_list_begin(entries); node;
         node = _cdio_list_node_next(node), ++index) {
        auto* stat = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
        // libcdio leaves a record it could not make sense of empty, and its
        // lookup of a path through this folder would then read through a
        // null pointer: the image is refused here, before any such lookup.
        if (!stat) Fail("a damaged record in the folder " + shown);
        bool isFolder = stat->type == iso9660_stat_s::_STAT_DIR;
        // The first two records are the folder itself and its parent.
        if (index < 2 && isFolder &&
            (strcmp(stat->filename, ".") == 0 || strcmp(stat->filename, "..") == 0)) {
            if (index == 0) {
                folderLsn = (uint32_t)stat->lsn;
                folderSize = stat->size;
            }
            if (index == 0 && !walk.folders.insert((uint32_t)stat->lsn).second) {
                Fail("the folder " + shown + " is one walked already (a loop in the image)");
            }
            continue;
        }
        if (++walk.entries > kMostEntries) {
            Fail("more than " + std::to_string(kMostEntries) +
                 " files and folders: not a disc's directory");
        }
        std::string name = WithoutVersion(stat->filename);
        std::string cdioName = name;
        if (stat->rr.b3_rock == yep && name.size() >= kCutRockRidgeName) {
            // libcdio may have cut it: the whole name from the records.
            if (!rockRidgeRead) {
                rockRidge = RockRidgeNames(image, folderLsn, folderSize);
                rockRidgeRead = true;
            }
            for (; rockRidgeAt < rockRidge.size(); ++rockRidgeAt) {
                if (rockRidge[rockRidgeAt].first != (uint32_t)stat->lsn) continue;
                const std::string& whole = rockRidge[rockRidgeAt++].second;
                if (whole.size() > name.size() && whole.compare(0, name.size(), name) == 0) {
                    name = whole;
                }
                break;
            }
        }
        if (const char* fault = NameFault(name)) {
            Fail("'" + name + "' in " + shown + " is not a file name here: " + fault);
        }
        std::string full = path.empty() ? name : path + "/" + name;
        // A Rock Ridge link has no bytes of its own: copied, it would be an
        // empty file, and the file it leads to may be anywhere.
        if (stat->rr.b3_rock == yep && S_ISLNK(stat->rr.st_mode)) {
            image->notes.push_back("skipped /" + full + ", a symbolic link" +
                                   (stat->rr.psz_symlink
                                        ? std::string(" to ") + stat->rr.psz_symlink
                                        : std::string()));
            continue;
        }
        if (isFolder) {
            folders.push_back({full, lookup.empty() ? cdioName : lookup + "/" + cdioName, stat});
            continue;
        }
        DiscFile file;
        file.path = full;
        file.name = name;
        file.lsn = (uint32_t)stat->lsn;
        file.size = stat->size;
        int kind = StreamKindOfName(name.c_str());
        file.movie = kind != kNoStreamKind;
        if (file.movie) file.kind = (StreamKind)kind;
        image->files.push_back(file);
    }
    for (const auto& folder : folders) {
        const iso9660_stat_t* stat = folder.stat;
        // Each folder once, by where it is: a folder that holds itself, or
        // an ancestor, would otherwise be walked without end.
        if (walk.folders.count((uint32_t)stat->lsn)) {
            Fail("the folder /" + folder.path + " is one walked already (a loop in the image)");
        }
        walk.folderBytes += stat->size;
        if (walk.folderBytes > kMostFolderBytes) {
            Fail("folders of more than " + std::to_string(kMostFolderBytes >> 20) +
                 " MiB: not a disc's directory");
        }
        CheckFolderRecords(image, (uint32_t)stat->lsn, stat->size, "/" + folder.path);
        ReadTree(walk, folder.path, folder.lookup, depth + 1);
    }
}

void OpenCue(DiscImage* image, const std::string& path) {
    CueSheet sheet = ReadCueSheet(path);
    // libcdio reads our copy of the sheet, and the files it names through
    // links in a private folder: "disc.bin" for the first, the name libcdio
    // derives from "disc.cue" whatever the sheet says. The folder goes however
    // OpenCue ends.
    PrivateFolder links;
    for (size_t i = 0; i < sheet.files.size(); ++i) {
        char* real = realpath(sheet.files[i].c_str(), nullptr);
        if (!real) {
            Fail("cannot give libcdio the BIN " + sheet.files[i] + " (" + strerror(errno) + ")");
        }
        std::string target = real;
        free(real);
        try {
            links.Link(CueFileLink(i), target);
        } catch (const Failure& failure) {
            Fail("cannot give libcdio the BIN " + sheet.files[i] + " (" + failure.reason + ")");
        }
    }
    std::string opened;
    int fd = links.Create("disc.cue", &opened);
    bool written = write(fd, sheet.text.data(), sheet.text.size()) == (ssize_t)sheet.text.size();
    if (close(fd) != 0 || !written) Fail(std::string("temporary file: ") + strerror(errno));
    image->cdio = cdio_open(opened.c_str(), DRIVER_BINCUE);
    if (!image->cdio) {
        // The driver's first complaint tells a missing BIN from a bad sheet.
        if (g_cdioMessage.find("file info for") != std::string::npos) {
            Fail("the BIN it names is missing (" + g_cdioMessage + ")");
        }
        Fail(g_cdioMessage.empty() ? "not a cue sheet libcdio can read" : g_cdioMessage);
    }
    track_t first = cdio_get_first_track_num(image->cdio);
    track_t last = cdio_get_last_track_num(image->cdio);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK) {
        Fail("the cue sheet lists no tracks");
    }
    track_t data = CDIO_INVALID_TRACK;
    for (track_t t = first; t <= last && data == CDIO_INVALID_TRACK; ++t) {
        if (cdio_get_track_format(image->cdio, t) != TRACK_FORMAT_AUDIO) data = t;
    }
    if (data == CDIO_INVALID_TRACK) Fail("an audio-only disc: no data track holds files");
    // libcdio's ISO 9660 reader finds the volume at sector 16 of the disc, not
    // of the track, and takes no track start: a data track after audio tracks
    // cannot be read through it.
    lsn_t start = cdio_get_track_lsn(image->cdio, data);
    if (start != 0 && start != CDIO_INVALID_LSN) {
        Fail("the data track (track " + std::to_string(data) + ") starts at sector " +
             std::to_string(start) + ", after audio; only a data track at sector 0 can be read");
    }
    lsn_t lastLsn = cdio_get_track_last_lsn(image->cdio, data);
    image->endLsn = lastLsn == CDIO_INVALID_LSN ? 0 : (uint32_t)lastLsn + 1;
    if (!iso9660_fs_read_superblock(image->cdio, ISO_EXTENSION_ALL)) {
        Fail("the data track is not ISO 9660");
    }
    // libcdio has read the sheet and holds the BIN open from its first read
    // (the superblock's) to the end, so the links go now: nothing is left
    // behind however the process ends later.
}

}  // namespace

DiscImagePtr OpenDiscImage(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail(strerror(errno));
    if (!S_ISREG(st.st_mode)) Fail("not a disc image file");
    if (access(path.c_str(), R_OK) != 0) Fail(strerror(errno));
    cdio_log_set_handler(KeepCdioMessage);
    g_cdioMessage.clear();
    DiscImagePtr image(new DiscImage);
    if (EndsWithCase(path, ".cue")) {
        OpenCue(image.get(), path);
    } else {
        image->iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL);
        if (!image->iso) {
            Fail(EndsWithCase(path, ".bin") ? "not ISO 9660 (give the .cue sheet of a BIN)"
                                            : "not an ISO 9660 image");
        }
        image->isoFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    CheckRootSizes(image.get());
    Walk walk;
    walk.image = image.get();
    ReadTree(walk, "", "", 0);
    std::sort(image->files.begin(), image->files.end(),
              [](const DiscFile& a, const DiscFile& b) { return a.path < b.path; });
    return image;
}

void DiscImageCloser::operator()(DiscImage* image) const {
    if (image->iso) iso9660_close(image->iso);
    if (image->isoFd >= 0) close(image->isoFd);
    if (image->cdio) cdio_destroy(image->cdio);
    delete image;
}

const std::vector<DiscFile>& DiscFiles(const DiscImage* image) { return image->files; }

void ReportDiscNotes(const DiscImage* image, const std::string& path) {
    for (const std::string& note : image->notes) {
        fprintf(stderr, "veldrin-tool: %s: note: %s\n", Printable(path).c_str(),
                Printable(note).c_str());
    }
}

void ReadDiscFile(DiscImage* image, const DiscFile& file,
                  const std::function<void(const void*, size_t)>& sink) {
    std::vector<char> buffer((size_t)kReadRun * ISO_BLOCKSIZE);
    int64_t left = file.size;
    uint32_t lsn = file.lsn;
    while (left > 0) {
        uint32_t sectors =
            (uint32_t)std::min<int64_t>(kReadRun, (left + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE);
        uint32_t good = 0;  // sectors read whole
        if (image->isoFd >= 0) {
            size_t want = (size_t)sectors * ISO_BLOCKSIZE;
            size_t got = 0;
            while (got < want) {
                ssize_t n = pread(image->isoFd, buffer.data() + got, want - got,
                                  (off_t)lsn * ISO_BLOCKSIZE + (off_t)got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += (size_t)n;
            }
            good = (uint32_t)(got / ISO_BLOCKSIZE);
        } else if (image->iso) {
            long got = iso9660_iso_seek_read(image->iso, buffer.data(), lsn, sectors);
            good = got > 0 ? (uint32_t)(got / ISO_BLOCKSIZE) : 0;
        } else if (lsn + sectors <= image->endLsn &&
                   cdio_read_data_sectors(image->cdio, buffer.data(), lsn, ISO_BLOCKSIZE,
                                          sectors) == DRIVER_OP_SUCCESS) {
            good = sectors;
        } else {
            // Find the first sector that fails, for the message.
            while (good < sectors && lsn + good < image->endLsn &&
                   cdio_read_data_sectors(image->cdio, buffer.data() + (size_t)good * ISO_BLOCKSIZE,
                                          lsn + good, ISO_BLOCKSIZE, 1) == DRIVER_OP_SUCCESS) {
                ++good;
            }
        }
        if (good < sectors) {
            // A cut image: hand on what was read, then say where it stopped.
            int64_t whole = std::min<int64_t>(left, (int64_t)good * ISO_BLOCKSIZE);
            if (whole > 0) sink(buffer.data(), (size_t)whole);
            Fail("read failed at sector " + std::to_string(lsn + good) +
                 " (the image is cut short or damaged)");
        }
        size_t bytes = (size_t)std::min<int64_t>(left, (int64_t)sectors * ISO_BLOCKSIZE);
        sink(buffer.data(), bytes);
        left -= (int64_t)bytes;
        lsn += sectors;
    }
}

std::string MovieNames(const DiscImage* image) {
    std::string names;
    for (const DiscFile& file : image->files) {
        if (!file.movie) continue;
        if (!names.empty()) names += ", ";
        names += file.path;
    }
    return names.empty() ? "none" : names;
}

const DiscFile& FindDiscFile(const DiscImage* image, const std::string& name) {
    std::string wanted = name;
    while (!wanted.empty() && wanted[0] == '/') wanted.erase(0, 1);
    wanted = WithoutVersion(wanted.c_str());
    for (const DiscFile& file : image->files) {
        if (strcasecmp(file.path.c_str(), wanted.c_str()) == 0) return file;
    }
    const DiscFile* found = nullptr;
    int matches = 0;
    for (const DiscFile& file : image->files) {
        if (file.movie && strcasecmp(file.name.c_str(), wanted.c_str()) == 0) {
            found = &file;
            ++matches;
        }
    }
    if (matches == 1) return *found;
    if (matches > 1) {
        std::string paths;
        for (const DiscFile& file : image->files) {
            if (file.movie && strcasecmp(file.name.c_str(), wanted.c_str()) == 0) {
                paths += (paths.empty() ? "" : ", ") + file.path;
            }
        }
        Fail("more than one movie named '" + name + "' (" + paths + "); give its path");
    }
    Fail("no movie named '" + name + "'; the movies there: " + MovieNames(image));
}

bool SplitImagePath(const std::string& text, std::string* image, std::string* inner) {
    for (size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at + 1)) {
        std::string head = text.substr(0, at);
        struct stat st;
        if (head.empty() || stat(head.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        *image = head;
        *inner = text.substr(at + 2);
        return true;
    }
    return false;
}

std::string PlayedName(const DiscFile& file) {
    for (const char* known : ParamsOf(file.kind).names) {
        if (known && EndsWithCase(file.name, known)) return known;
    }
    return KindFileName(file.kind);
}

std::string CopyToPrivateFolder(DiscImage* image, const DiscFile& file, const std::string& asName,
                                PrivateFolder* folder) {
    std::string path;
    int fd = folder->Create(asName, &path);
    try {
        ReadDiscFile(image, file, [&](const void* data, size_t size) {
            // A signal caught stops the copy here, and the folder goes.
            StopIfInterrupted();
            const char* p = static_cast<const char*>(data);
            while (size > 0) {
                ssize_t n = write(fd, p, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                    Fail(std::string("temporary file: ") + strerror(n < 0 ? errno : ENOSPC));
                p += n;
                size -= (size_t)n;
            }
        });
        int rc = close(fd);
        fd = -1;
        if (rc != 0) Fail(std::string("temporary file: ") + strerror(errno));
    } catch (const Failure&) {
        if (fd >= 0) close(fd);
        folder->Remove();
        throw;
    }
    return path;
}
