#pragma once
// Pictures on disk for the quality tool: binary PPM (P6) read and written
// here, any other format (PNG, ...) read through ImageMagick's `convert`.

#include <cstdint>
#include <string>
#include <vector>

namespace talvek::tools::legibility {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;  // 4 bytes a pixel, B, G, R, 255; rows packed
};

// Logs and returns false when the file cannot be read or is no picture.
bool read_picture(const std::string& path, Picture& out);
// Parses P6 bytes (maxval 255); false when they are not that.
bool parse_ppm(const std::vector<uint8_t>& bytes, Picture& out);
bool write_ppm(const std::string& path, const uint8_t* bgra, int width, int height);

}  // namespace talvek::tools::legibility
