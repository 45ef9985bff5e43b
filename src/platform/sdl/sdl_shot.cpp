/*
 * Turns a request for a screenshot into a PNG on disk. The request only raises a flag; the main
 * thread's idle pass takes it up, copies the first live window's pixels under the window lock,
 * then finds a folder and writes the file with the lock released. A failure comes back as an empty
 * path with the reason in errno, which is shown on stderr and on screen. The flag has no lock of
 * its own, so asking and taking belong on the same thread.
 */
#include "platform/sdl/sdl_shot.h"

#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/common/window.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_osd.h"
#include "platform/sdl/sdl_seek.h"

namespace {

// The most the four digits of a file name can count.
constexpr int kMaxShots = 9999;

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures" or an
// absolute path in quotes.
std::string PicturesOf(const std::string& line, const char* home) {
    const char key[] = "XDG_PICTURES_DIR=\"";
    if (line.compare(0, sizeof key - 1, key) != 0) return "";
    size_t end = line.rfind('"');
    // The key ends with the opening quote, at index 17. If the closing one is missing, rfind finds
    // that one, 17 is below 18, and the line is refused.
    if (end < sizeof key - 1) return "";
    std::string value = line.substr(sizeof key - 1, end - (sizeof key - 1));
    if (value.compare(0, 5, "$HOME") == 0) {
        if (!home || !*home) return "";
        return std::string(home) + value.substr(5);
    }
    // An empty value reads as '\0' here and is refused like a relative path.
    return value[0] == '/' ? value : "";
}

bool WritePng(FILE* file, const COLORREF* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row((size_t)width * 3);
    // libpng reports an error by jumping back here with a nonzero value, so each failing call
    // below ends in this cleanup. The row is built before this point so that no jump skips its
    // destructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            COLORREF c = pixels[(size_t)y * width + x];
            // Red is the lowest byte: 0x00332211 is written as 11 22 33.
            row[3 * x] = (png_byte)(c & 0xFF);
            row[3 * x + 1] = (png_byte)((c >> 8) & 0xFF);
            row[3 * x + 2] = (png_byte)((c >> 16) & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string SdlPrintable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too, so an escape in the output can't be mistaken for the
        // name's own text. A UTF-8 é becomes \xC3\xA9.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string SdlShotFolder(const char* home, const char* configHome) {
    // A relative configHome counts as unset.
    std::string config = configHome && configHome[0] == '/' ? configHome
                         : home && *home                    ? std::string(home) + "/.config"
                                                            : "";
    if (!config.empty()) {
        if (FILE* dirs = fopen((config + "/user-dirs.dirs").c_str(), "r")) {
            char line[4096];
            std::string found;
            while (fgets(line, sizeof line, dirs)) {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                std::string pictures = PicturesOf(text, home);
                // The last usable line wins, as when a shell reads the file.
                if (!pictures.empty()) found = pictures;
            }
            fclose(dirs);
            if (IsFolder(found)) return found;
        }
    }
    return ".";
}

std::string SdlWriteShot(const std::string& folder, const COLORREF* pixels, int width, int height) {
    for (int n = 1; n <= kMaxShots; ++n) {
        char name[32];
        snprintf(name, sizeof name, "veldrin-shot%04d.png", n);
        std::string path = folder + "/" + name;
        // O_EXCL tests and creates in one step, so an existing picture is never overwritten, even
        // with two players writing to one folder.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            unlink(path.c_str());
            return "";
        }
        bool written = WritePng(file, pixels, width, height);
        // Buffered data may reach the disk only now, so a full disk can first show here.
        if (fclose(file) != 0) written = false;
        if (!written) {
            unlink(path.c_str());
            errno = EIO;
            return "";
        }
        return path;
    }
    errno = EEXIST;
    return "";
}

namespace {
bool asked = false;
}  // namespace

void SdlScreenshot() { asked = true; }

void SdlScreenshotIfDue() {
    // A request made during a seek stays set for a later pass.
    if (!asked || SdlSeeking()) return;
    asked = false;
    std::vector<COLORREF> pixels;
    int width = 0, height = 0;
    {
        // Other threads draw into these pixels; copying them keeps the slow PNG work outside the
        // lock.
        std::lock_guard<std::mutex> guard(common::windowLock);
        for (auto& w : common::windows) {
            if (w->destroyed) continue;
            pixels = w->pixels;
            width = w->clientWidth;
            height = w->clientHeight;
            break;
        }
    }
    if (width <= 0 || height <= 0) return;
    std::string folder = SdlShotFolder(getenv("HOME"), getenv("XDG_CONFIG_HOME"));
    std::string path = SdlWriteShot(folder, pixels.data(), width, height);
    if (path.empty()) {
        // Saved first, since the printing may change errno.
        int error = errno;
        fprintf(stderr, "veldrin: no screenshot in %s: %s\n", SdlPrintable(folder).c_str(),
                strerror(error));
        SdlOsdMessage("no screenshot:", strerror(error));
    } else {
        printf("veldrin: screenshot %s\n", SdlPrintable(path).c_str());
        fflush(stdout);
        SdlOsdMessage("screenshot written", SdlPrintable(path.substr(path.rfind('/') + 1)));
    }
}
