/*
 * Turns picture files into packed BGRA Pictures and back. read_picture picks by the path's ending:
 * a ".ppm" path is read straight from disk, any other is run through convert, whose PPM output is
 * read from a pipe. Both byte streams then go to parse_ppm, which checks the P6 header and swaps
 * RGB triples into BGRA with opaque alpha. write_ppm does the reverse swap. Failures in
 * read_picture are logged; parse_ppm and write_ppm only return false.
 */
#include "tools/legibility/picture_file.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "common/log.h"

namespace talvek::tools::legibility {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// Reads in 64 KiB chunks until fread gives nothing more; end of file and a read error both just
// stop the loop, keeping whatever came before.
std::vector<uint8_t> read_all(FILE* f) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// The next header number, skipping blanks and '#' comments.
bool header_number(const std::vector<uint8_t>& b, size_t& at, int& out) {
    while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
        if (b[at] == '#') {
            while (at < b.size() && b[at] != '\n') ++at;
        } else {
            ++at;
        }
    }
    long value = 0;
    const size_t start = at;
    while (at < b.size() && std::isdigit(b[at]) && value < (1L << 20)) value = value * 10 + (b[at++] - '0');
    out = static_cast<int>(value);
    return at > start && value < (1L << 20);
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool parse_ppm(const std::vector<uint8_t>& b, Picture& out) {
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
    size_t at = 2;
    int width = 0, height = 0, maxval = 0;
    if (!header_number(b, at, width) || !header_number(b, at, height) ||
        !header_number(b, at, maxval) || maxval != 255 || width <= 0 || height <= 0) {
        return false;
    }
    ++at;  // the one blank after maxval
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Too few bytes reject the file and bytes beyond the pixel data are ignored; a 2x2 picture
    // needs at least at + 12 bytes.
    if (b.size() < at + pixels * 3) return false;
    out.width = width;
    out.height = height;
    out.bgra.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        out.bgra[i * 4 + 0] = b[at + i * 3 + 2];
        out.bgra[i * 4 + 1] = b[at + i * 3 + 1];
        out.bgra[i * 4 + 2] = b[at + i * 3 + 0];
        out.bgra[i * 4 + 3] = 255;
    }
    return true;
}

bool read_picture(const std::string& path, Picture& out) {
    std::vector<uint8_t> bytes;
    if (ends_with(path, ".ppm")) {
        std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
        if (!f) {
            log_err("[Quality] Error: cannot read %s\n", path.c_str());
            return false;
        }
        bytes = read_all(f.get());
    } else {
        // The path goes to the shell in single quotes; one inside it cannot.
        if (path.find('\'') != std::string::npos) {
            log_err("[Quality] Error: cannot pass %s to convert\n", path.c_str());
            return false;
        }
        // For a file a.png the command is convert 'a.png' -depth 8 ppm:-; output that is not P6
        // with maxval 255 is reported below as no 8-bit picture.
        const std::string command = "convert '" + path + "' -depth 8 ppm:-";
        std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
        if (!pipe) {
            log_err("[Quality] Error: cannot run convert for %s\n", path.c_str());
            return false;
        }
        bytes = read_all(pipe.get());
    }
    if (!parse_ppm(bytes, out)) {
        log_err("[Quality] Error: %s is no 8-bit picture\n", path.c_str());
        return false;
    }
    return true;
}

bool write_ppm(const std::string& path, const uint8_t* bgra, int width, int height) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    std::fprintf(f.get(), "P6\n%d %d\n255\n", width, height);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3 + 0] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4 + 0];
    }
    // True only when fwrite took every pixel byte.
    return std::fwrite(rgb.data(), 1, rgb.size(), f.get()) == rgb.size();
}

}  // namespace talvek::tools::legibility
