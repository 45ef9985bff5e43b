#include "disc/disc_image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/failure.h"
#include "shell/shell.h"

struct DiscImage {
    iso9660_t* iso = nullptr;  // a plain ISO image
    CdIo_t* cdio = nullptr;    // a cue sheet and its BIN
    // Sectors of the data track that the BIN holds: past them libcdio's reads
    // of a cut BIN may report success with nothing read.
    uint32_t endLsn = 0;
    std::vector<DiscFile> files;
};

namespace {

// Sectors read at a time: large enough that a read costs little per byte.
constexpr uint32_t kReadRun = 256;

// libcdio speaks through its log; keep its first complaint for our own one line.
std::string g_cdioMessage;

void KeepCdioMessage(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_WARN && g_cdioMessage.empty()) g_cdioMessage = message;
}

bool EndsWithCase(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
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

void RemoveLinks(const std::string& folder) {
    if (folder.empty()) return;
    unlink((folder + "/disc.cue").c_str());
    unlink((folder + "/disc.bin").c_str());
    rmdir(folder.c_str());
}

CdioList_t* ReadDirectory(DiscImage* image, const std::string& path) {
    return image->iso ? iso9660_ifs_readdir(image->iso, path.c_str())
                      : iso9660_fs_readdir(image->cdio, path.c_str());
}

void ReadTree(DiscImage* image, const std::string& path, int depth) {
    // ISO 9660 nests at most 8 levels; a loop in a damaged image stops here.
    if (depth > 8) return;
    CdioList_t* entries = ReadDirectory(image, path.empty() ? "/" : path);
    if (!entries) Fail("cannot read the folder /" + path);
    std::vector<std::string> folders;
    for (CdioListNode_t* node = _cdio_list_begin(entries); node;
         node = _cdio_list_node_next(node)) {
        auto* stat = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
        if (strcmp(stat->filename, ".") == 0 || strcmp(stat->filename, "..") == 0) continue;
        std::string name = WithoutVersion(stat->filename);
        std::string full = path.empty() ? name : path + "/" + name;
        if (stat->type == iso9660_stat_s::_STAT_DIR) {
            folders.push_back(full);
            continue;
        }
        DiscFile file;
        file.path = full;
        file.name = name;
        file.lsn = (uint32_t)stat->lsn;
        file.size = stat->size;
        int kind = IdentifyStream(name.c_str());
        file.movie = kind != kNoStreamKind;
        if (file.movie) file.kind = (StreamKind)kind;
        image->files.push_back(file);
    }
    iso9660_filelist_free(entries);
    for (const std::string& folder : folders) ReadTree(image, folder, depth + 1);
}

// The BIN the sheet's first FILE line names, as a path: quoted or a bare word,
// from the sheet's folder unless absolute. Empty when no FILE line names one.
std::string NamedBin(const std::string& sheet) {
    FILE* in = fopen(sheet.c_str(), "r");
    if (!in) Fail(strerror(errno));
    std::string name;
    char line[4096];
    while (name.empty() && fgets(line, sizeof line, in)) {
        const char* p = line + strspn(line, " \t");
        if (strncmp(p, "FILE", 4) != 0 || (p[4] != ' ' && p[4] != '\t')) continue;
        p += 4 + strspn(p + 4, " \t");
        if (*p == '"') {
            const char* end = strchr(p + 1, '"');
            if (end) name.assign(p + 1, end);
        } else {
            name.assign(p, strcspn(p, " \t\r\n"));
        }
    }
    fclose(in);
    if (name.empty() || name[0] == '/') return name;
    size_t slash = sheet.rfind('/');
    return slash == std::string::npos ? name : sheet.substr(0, slash + 1) + name;
}

void OpenCue(DiscImage* image, const std::string& path) {
    // libcdio takes the BIN's name from the sheet's, "<sheet>.bin", whatever
    // the sheet names. A BIN of another name ("Game (Track 1).bin") is given
    // to it under the name it looks for: links in a private folder.
    std::string bin = NamedBin(path);
    std::string derived = path.substr(0, path.size() - 3) + "bin";
    std::string opened = path;
    // Removes the links however OpenCue ends.
    struct Links {
        std::string folder;
        ~Links() { RemoveLinks(folder); }
    } links;
    std::string& folder = links.folder;
    struct stat st;
    if (!bin.empty() && stat(bin.c_str(), &st) != 0) {
        Fail("the BIN it names is missing (" + bin + ": " + strerror(errno) + ")");
    }
    if (!bin.empty() && bin != derived) {
        char* sheet = realpath(path.c_str(), nullptr);
        char* data = realpath(bin.c_str(), nullptr);
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/veldrin-tool-XXXXXX";
        std::vector<char> made(pattern.begin(), pattern.end());
        made.push_back('\0');
        bool linked = sheet && data && mkdtemp(made.data());
        std::string reason = strerror(errno);
        if (linked) {
            folder = made.data();
            opened = folder + "/disc.cue";
            linked = symlink(sheet, opened.c_str()) == 0 &&
                     symlink(data, (folder + "/disc.bin").c_str()) == 0;
            if (!linked) reason = strerror(errno);
        }
        free(sheet);
        free(data);
        if (!linked) {
            Fail("cannot give libcdio the BIN " + bin + " (" + reason + ")");
        }
    }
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
    }
    ReadTree(image.get(), "", 0);
    std::sort(image->files.begin(), image->files.end(),
              [](const DiscFile& a, const DiscFile& b) { return a.path < b.path; });
    return image;
}

void DiscImageCloser::operator()(DiscImage* image) const {
    if (image->iso) iso9660_close(image->iso);
    if (image->cdio) cdio_destroy(image->cdio);
    delete image;
}

const std::vector<DiscFile>& DiscFiles(const DiscImage* image) { return image->files; }

void ReadDiscFile(DiscImage* image, const DiscFile& file,
                  const std::function<void(const void*, size_t)>& sink) {
    std::vector<char> buffer((size_t)kReadRun * ISO_BLOCKSIZE);
    int64_t left = file.size;
    uint32_t lsn = file.lsn;
    while (left > 0) {
        uint32_t sectors =
            (uint32_t)std::min<int64_t>(kReadRun, (left + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE);
        uint32_t good = 0;  // sectors read whole
        if (image->iso) {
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

void ExtractToTempFolder(DiscImage* image, const DiscFile& file, const std::string& asName,
                         std::string* folder, std::string* path) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/veldrin-tool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) Fail(std::string("temporary folder: ") + strerror(errno));
    *folder = name.data();
    *path = *folder + "/" + (asName.empty() ? file.name : asName);
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    try {
        if (fd < 0) Fail(std::string("temporary file: ") + strerror(errno));
        ReadDiscFile(image, file, [&](const void* data, size_t size) {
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
        RemoveTempFolder(*folder, *path);
        folder->clear();
        throw;
    }
}

void RemoveTempFolder(const std::string& folder, const std::string& path) {
    if (folder.empty()) return;
    unlink(path.c_str());
    rmdir(folder.c_str());
}
