/*
 * Builds luma planes: make_plane sizes the packed row vector and fills it, and luma_of_bgra walks
 * a BGRA buffer row by row through its stride, writing one weighted sum per pixel.
 */
#include "tools/legibility/luma_plane.h"

namespace talvek::tools::legibility {

LumaPlane make_plane(int width, int height, double fill) {
    LumaPlane plane;
    plane.width = width;
    plane.height = height;
    plane.values.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    return plane;
}

LumaPlane luma_of_bgra(const uint8_t* bgra, int width, int height, int stride) {
    if (stride == 0) stride = width * 4;
    LumaPlane plane = make_plane(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            // p[0] is blue and p[2] red, alpha unused; pure red gives 0.299 * 255 = 76.245.
            plane.at(x, y) = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
        }
    }
    return plane;
}

}  // namespace talvek::tools::legibility
