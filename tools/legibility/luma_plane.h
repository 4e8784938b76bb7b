#pragma once
// A picture's luma, the one channel the legibility measures compare: BT.601
// weights (0.299 R + 0.587 G + 0.114 B) on 0..255 values, kept as doubles so
// a scaled ideal carries no rounding of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvek::tools::legibility {

struct LumaPlane {
    int width = 0;
    int height = 0;
    std::vector<double> values;  // rows packed

    double at(int x, int y) const {
        return values[static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)];
    }
    double& at(int x, int y) {
        return values[static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)];
    }
};

LumaPlane make_plane(int width, int height, double fill = 0.0);

// From B, G, R, A bytes, `stride` bytes a row (0: packed).
LumaPlane luma_of_bgra(const uint8_t* bgra, int width, int height, int stride = 0);

}  // namespace talvek::tools::legibility
