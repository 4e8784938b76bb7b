/*
 * Computes PSNR and SSIM between two equally sized luma planes over all but the bottom skip_bottom
 * rows. psnr sums squared differences directly; ssim runs five Gaussian-filtered planes (both
 * means, both squares and the product) through filtered and combines them per window position
 * before averaging. The kernel is built once, on the first call of filtered, and shared by every
 * later call. measure just pairs the two results.
 */
#include "tools/legibility/picture_quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace talvek::tools::legibility {

namespace {

constexpr double C1 = (0.01 * 255) * (0.01 * 255);
constexpr double C2 = (0.03 * 255) * (0.03 * 255);
constexpr int RADIUS = SSIM_WINDOW / 2;

// An 11-tap kernel for offsets -5..5, normalized to sum 1 so a flat plane filters to itself.
std::array<double, SSIM_WINDOW> gaussian_weights() {
    std::array<double, SSIM_WINDOW> w{};
    double sum = 0.0;
    for (int i = 0; i < SSIM_WINDOW; ++i) {
        const double d = i - RADIUS;
        w[static_cast<size_t>(i)] = std::exp(-d * d / (2 * SSIM_SIGMA * SSIM_SIGMA));
        sum += w[static_cast<size_t>(i)];
    }
    for (double& v : w) v /= sum;
    return w;
}

// The Gaussian-weighted mean of `value(x, y)` around each window centre of
// the region [0, width) x [0, rows), 'valid' positions only: the output is
// (width - 10) x (rows - 10). Separable, rows first.
template <typename F>
LumaPlane filtered(int width, int rows, F value) {
    static const std::array<double, SSIM_WINDOW> w = gaussian_weights();
    // Valid positions only: a 100x50 region yields 90x40, since each output needs 5 samples on
    // either side.
    const int ow = width - 2 * RADIUS, oh = rows - 2 * RADIUS;
    LumaPlane across = make_plane(ow, rows);
    // The horizontal pass keeps every row, so the vertical pass below has all 11 rows under each
    // output.
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < ow; ++x) {
            double sum = 0.0;
            for (int k = 0; k < SSIM_WINDOW; ++k) sum += w[static_cast<size_t>(k)] * value(x + k, y);
            across.at(x, y) = sum;
        }
    }
    LumaPlane out = make_plane(ow, oh);
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            double sum = 0.0;
            for (int k = 0; k < SSIM_WINDOW; ++k) sum += w[static_cast<size_t>(k)] * across.at(x, y + k);
            out.at(x, y) = sum;
        }
    }
    return out;
}

int compared_rows(const LumaPlane& a, int skip_bottom) {
    // A negative skip counts as 0, and a skip past the height leaves 0 rows.
    return std::max(0, a.height - std::max(0, skip_bottom));
}

}  // namespace

double psnr(const LumaPlane& a, const LumaPlane& b, int skip_bottom) {
    if (a.width != b.width || a.height != b.height) return 0.0;
    const int rows = compared_rows(a, skip_bottom);
    double sum = 0.0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const double d = a.at(x, y) - b.at(x, y);
            sum += d * d;
        }
    }
    const double count = static_cast<double>(a.width) * rows;
    // No compared rows or zero width gives 0.0 rather than a division by zero.
    if (count == 0.0) return 0.0;
    if (sum == 0.0) return std::numeric_limits<double>::infinity();
    // An MSE of 1 gives 10 log10(65025), about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}

double ssim(const LumaPlane& a, const LumaPlane& b, int skip_bottom) {
    if (a.width != b.width || a.height != b.height) return 0.0;
    const int rows = compared_rows(a, skip_bottom);
    if (a.width < SSIM_WINDOW || rows < SSIM_WINDOW) return 0.0;
    const LumaPlane mu_a = filtered(a.width, rows, [&](int x, int y) { return a.at(x, y); });
    const LumaPlane mu_b = filtered(a.width, rows, [&](int x, int y) { return b.at(x, y); });
    const LumaPlane aa =
        filtered(a.width, rows, [&](int x, int y) { return a.at(x, y) * a.at(x, y); });
    const LumaPlane bb =
        filtered(a.width, rows, [&](int x, int y) { return b.at(x, y) * b.at(x, y); });
    const LumaPlane ab =
        filtered(a.width, rows, [&](int x, int y) { return a.at(x, y) * b.at(x, y); });
    double sum = 0.0;
    for (size_t i = 0; i < mu_a.values.size(); ++i) {
        const double ma = mu_a.values[i], mb = mu_b.values[i];
        // Variances and covariance come as E[x^2] - mean^2 and E[ab] - mean_a mean_b from the
        // filtered planes; for identical planes numerator and denominator match and the term is 1.
        const double va = aa.values[i] - ma * ma, vb = bb.values[i] - mb * mb;
        const double cov = ab.values[i] - ma * mb;
        sum += ((2 * ma * mb + C1) * (2 * cov + C2)) / ((ma * ma + mb * mb + C1) * (va + vb + C2));
    }
    return sum / static_cast<double>(mu_a.values.size());
}

Quality measure(const LumaPlane& shown, const LumaPlane& reference, int skip_bottom) {
    // The shown plane is the first argument of both, the reference the second.
    return Quality{ssim(shown, reference, skip_bottom), psnr(shown, reference, skip_bottom)};
}

}  // namespace talvek::tools::legibility
