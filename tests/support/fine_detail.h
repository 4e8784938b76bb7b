#pragma once
// Pictures of 1-pixel detail, the thin strokes of text that a renderer's
// sampling drops when it shrinks, and what an exact area filter makes of
// them: the reference for everything that shows a picture smaller.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvek::testing {

// B, G, R, A. Left half: black and white columns, one pixel each; right
// half: black and white rows. A 2x2 box averages either to mid grey, while
// sampling gives black or white.
inline std::vector<uint8_t> fine_lines_picture(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint8_t* px = p.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, px += 4) {
            const bool white = x < w / 2 ? x % 2 == 0 : y % 2 == 0;
            px[0] = px[1] = px[2] = white ? 255 : 0;
            px[3] = 255;
        }
    }
    return p;
}

// Pseudo-random bytes, the same for the same seed; alpha 255 when opaque
// (what a renderer blends must not depend on it), random too otherwise.
inline std::vector<uint8_t> noise_picture(int w, int h, uint32_t seed, bool opaque = true) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < p.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = opaque && i % 4 == 3 ? 255 : static_cast<uint8_t>(s >> 24);
    }
    return p;
}

// Each target pixel the exact, real-valued average of the source area it
// covers, every channel; rows packed in both.
inline std::vector<double> area_average(const std::vector<uint8_t>& src, int sw, int sh, int tw,
                                        int th) {
    std::vector<double> out(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4, 0.0);
    const double fx = static_cast<double>(sw) / tw;
    const double fy = static_cast<double>(sh) / th;
    for (int ty = 0; ty < th; ++ty) {
        const double y0 = ty * fy;
        const double y1 = y0 + fy;
        for (int tx = 0; tx < tw; ++tx) {
            const double x0 = tx * fx;
            const double x1 = x0 + fx;
            double* o = &out[(static_cast<size_t>(ty) * static_cast<size_t>(tw) +
                              static_cast<size_t>(tx)) * 4];
            for (int y = static_cast<int>(y0); y < std::min(sh, static_cast<int>(std::ceil(y1)));
                 ++y) {
                const double wy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
                for (int x = static_cast<int>(x0);
                     x < std::min(sw, static_cast<int>(std::ceil(x1))); ++x) {
                    const double wx =
                        std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
                    const uint8_t* s = &src[(static_cast<size_t>(y) * static_cast<size_t>(sw) +
                                             static_cast<size_t>(x)) * 4];
                    for (int c = 0; c < 4; ++c) o[c] += wx * wy * s[c];
                }
            }
            for (int c = 0; c < 4; ++c) o[c] /= fx * fy;
        }
    }
    return out;
}

}  // namespace talvek::testing
