/*
 * Resamples a luma plane to a new size by building, for each axis, one list of source taps per
 * output sample and then applying them in two passes. The tap builders differ only in how they
 * choose positions and weights; apply is shared and expects every tap to lie inside the source.
 * ideal_scale chooses between the area and bilinear taps by comparing sizes.
 */
#include "tools/legibility/plane_scaler.h"

#include <algorithm>
#include <cmath>

namespace talvek::tools::legibility {

namespace {

// One output sample's source taps along an axis: [first, first + weights).
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

// Output i covers source [i * n / m, (i + 1) * n / m); a source pixel j
// covers [j, j + 1). Weights are the overlaps over the covered length.
std::vector<Taps> area_taps(int n, int m) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    const double step = static_cast<double>(n) / m;
    for (int i = 0; i < m; ++i) {
        const double lo = i * step, hi = (i + 1) * step;
        Taps& t = taps[static_cast<size_t>(i)];
        t.first = static_cast<int>(std::floor(lo));
        // ceil(hi) - 1 keeps a pixel that hi only touches from getting a zero tap, and n - 1
        // bounds rounding at the far edge. With n = 5, m = 2 the step is 2.5: output 0 takes
        // pixels 0..2 at 0.4, 0.4, 0.2 and output 1 takes pixels 2..4 at 0.2, 0.4, 0.4.
        const int last = std::min(n - 1, static_cast<int>(std::ceil(hi)) - 1);
        for (int j = t.first; j <= last; ++j) {
            const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
            t.weights.push_back(std::max(0.0, overlap) / step);
        }
    }
    return taps;
}

// Output centre i + 0.5 maps to source position (i + 0.5) n / m; the two
// nearest source centres share it linearly.
std::vector<Taps> bilinear_taps(int n, int m) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const double u = std::clamp((i + 0.5) * n / m - 0.5, 0.0, n - 1.0);
        // Capping j at n - 2 keeps j + 1 inside the source: for n = 4, m = 8, output 7 maps to u =
        // 3.25, clamped to 3, so j = 2 and f = 1, all weight on pixel 3. A one-pixel source gets a
        // single tap of weight 1.
        const int j = std::min(static_cast<int>(std::floor(u)), std::max(0, n - 2));
        const double f = u - j;
        Taps& t = taps[static_cast<size_t>(i)];
        t.first = j;
        t.weights = n > 1 ? std::vector<double>{1.0 - f, f} : std::vector<double>{1.0};
    }
    return taps;
}

std::vector<Taps> nearest_taps(int n, int m) {
    std::vector<Taps> taps(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        taps[static_cast<size_t>(i)].first =
            std::min(n - 1, static_cast<int>((i + 0.5) * n / m));
        taps[static_cast<size_t>(i)].weights = {1.0};
    }
    return taps;
}

// Rows first, then columns: the filters are separable.
LumaPlane apply(const LumaPlane& s, const std::vector<Taps>& across,
                const std::vector<Taps>& down) {
    const int width = static_cast<int>(across.size());
    const int height = static_cast<int>(down.size());
    // The intermediate plane has the output width but the source height, so the vertical taps
    // index source rows.
    LumaPlane wide = make_plane(width, s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Taps& t = across[static_cast<size_t>(x)];
            double sum = 0.0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                sum += t.weights[k] * s.at(t.first + static_cast<int>(k), y);
            }
            wide.at(x, y) = sum;
        }
    }
    LumaPlane out = make_plane(width, height);
    for (int y = 0; y < height; ++y) {
        const Taps& t = down[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                sum += t.weights[k] * wide.at(x, t.first + static_cast<int>(k));
            }
            out.at(x, y) = sum;
        }
    }
    return out;
}

}  // namespace

LumaPlane area_scale(const LumaPlane& s, int width, int height) {
    return apply(s, area_taps(s.width, width), area_taps(s.height, height));
}

LumaPlane bilinear_scale(const LumaPlane& s, int width, int height) {
    return apply(s, bilinear_taps(s.width, width), bilinear_taps(s.height, height));
}

LumaPlane nearest_scale(const LumaPlane& s, int width, int height) {
    return apply(s, nearest_taps(s.width, width), nearest_taps(s.height, height));
}

LumaPlane ideal_scale(const LumaPlane& s, int width, int height) {
    // Equal sizes go to area_scale with a step of 1, which gives each pixel a single tap of weight
    // 1 and so copies the plane.
    if (width <= s.width && height <= s.height) return area_scale(s, width, height);
    return bilinear_scale(s, width, height);
}

}  // namespace talvek::tools::legibility
