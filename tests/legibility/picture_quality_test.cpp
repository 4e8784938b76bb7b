// PSNR and SSIM on cases worked out by hand, and the case they exist for:
// a nearest-neighbour stretch of fine text scores far below an area filter.

#include <gtest/gtest.h>

#include <cmath>

#include "tools/legibility/picture_quality.h"
#include "tools/legibility/plane_scaler.h"
#include "tools/sender/text_picture.h"

namespace talvek::tools::legibility {
namespace {

LumaPlane ramp(int width, int height) {
    LumaPlane p = make_plane(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) p.at(x, y) = (x * 7 + y * 3) % 256;
    }
    return p;
}

LumaPlane offset(LumaPlane p, double by) {
    for (double& v : p.values) v += by;
    return p;
}

TEST(Psnr, IdenticalPlanesAreInfinite) {
    const LumaPlane a = ramp(64, 48);
    EXPECT_TRUE(std::isinf(psnr(a, a)));
}

TEST(Psnr, AConstantOffsetGivesItsKnownFigure) {
    const LumaPlane a = ramp(64, 48);
    // MSE 25: 10 log10(65025 / 25) = 34.151 dB.
    EXPECT_NEAR(psnr(offset(a, 5.0), a), 34.1514, 1e-4);
    EXPECT_NEAR(psnr(offset(a, -16.0), a), 10 * std::log10(65025.0 / 256.0), 1e-9);
}

TEST(Psnr, LeftOutRowsDoNotCount) {
    const LumaPlane a = ramp(32, 50);
    LumaPlane b = a;
    for (int y = 40; y < 50; ++y) {
        for (int x = 0; x < 32; ++x) b.at(x, y) = 255.0 - a.at(x, y);
    }
    EXPECT_TRUE(std::isinf(psnr(b, a, 10)));
    EXPECT_LT(psnr(b, a, 9), 30.0);
}

TEST(Ssim, IdenticalPlanesScoreOne) {
    const LumaPlane a = ramp(64, 48);
    EXPECT_DOUBLE_EQ(ssim(a, a), 1.0);
}

TEST(Ssim, FlatPlanesScoreTheLuminanceTermAlone) {
    // No variance: SSIM = (2 m n + C1) / (m^2 + n^2 + C1), C1 = 6.5025.
    const LumaPlane a = make_plane(40, 30, 100.0), b = make_plane(40, 30, 110.0);
    const double c1 = 6.5025;
    EXPECT_NEAR(ssim(a, b), (2 * 100.0 * 110.0 + c1) / (100.0 * 100.0 + 110.0 * 110.0 + c1), 1e-12);
}

TEST(Ssim, InvertedDetailScoresBelowZero) {
    const LumaPlane a = ramp(64, 48);
    LumaPlane b = a;
    for (double& v : b.values) v = 255.0 - v;
    EXPECT_LT(ssim(b, a), 0.0);
}

TEST(Ssim, LeftOutRowsDoNotCount) {
    const LumaPlane a = ramp(64, 60);
    LumaPlane b = a;
    for (int y = 50; y < 60; ++y) {
        for (int x = 0; x < 64; ++x) b.at(x, y) = 0.0;
    }
    EXPECT_DOUBLE_EQ(ssim(b, a, 10), 1.0);
    EXPECT_LT(ssim(b, a, 0), 0.99);
}

TEST(Ssim, PlaneSmallerThanOneWindowScoresZero) {
    const LumaPlane a = ramp(10, 40);
    EXPECT_EQ(ssim(a, a), 0.0);
}

TEST(Quality, MismatchedSizesScoreZero) {
    EXPECT_EQ(psnr(ramp(20, 20), ramp(21, 20)), 0.0);
    EXPECT_EQ(ssim(ramp(20, 20), ramp(20, 21)), 0.0);
}

// What the measures are for: the text picture shrunk by a nearest-neighbour
// stretch against the same shrunk by area, at the window sizes users pick.
TEST(Quality, NearestStretchOfTextScoresFarBelowTheAreaIdeal) {
    const std::vector<uint8_t> bgra = tools::make_text_picture(1920, 1080);
    const LumaPlane source = luma_of_bgra(bgra.data(), 1920, 1080);
    for (auto [w, h] : {std::pair{960, 540}, {700, 394}, {480, 270}}) {
        const LumaPlane ideal = area_scale(source, w, h);
        const Quality nearest = measure(nearest_scale(source, w, h), ideal, 40);
        const Quality blurred = measure(bilinear_scale(area_scale(source, w / 2, h / 2), w, h), ideal, 40);
        EXPECT_LT(nearest.ssim, 0.95) << w;
        EXPECT_LT(nearest.psnr, 25.0) << w;
        // A picture that lost half its resolution scores low too: the
        // measure rewards sharpness, not only the absence of aliasing.
        EXPECT_LT(blurred.ssim, 0.95) << w;
        EXPECT_TRUE(std::isinf(psnr(area_scale(source, w, h), ideal)));
    }
}

TEST(Quality, GratingDecimatedByNearestLosesItAll) {
    LumaPlane g = make_plane(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) g.at(x, y) = (x & 1) ? 255.0 : 0.0;
    }
    const LumaPlane ideal = area_scale(g, 32, 16);  // flat mid grey
    const Quality q = measure(nearest_scale(g, 32, 16), ideal);
    // Every pixel is 127.5 off: 10 log10(65025 / 16256.25) = 6.02 dB. Both
    // planes are flat (nearest lands on the white columns), so SSIM is the
    // luminance term alone, (2 * 255 * 127.5 + C1) / (255^2 + 127.5^2 + C1).
    EXPECT_NEAR(q.psnr, 6.0206, 1e-3);
    const double c1 = 6.5025;
    EXPECT_NEAR(q.ssim, (2 * 255 * 127.5 + c1) / (255.0 * 255.0 + 127.5 * 127.5 + c1), 1e-12);
}

}  // namespace
}  // namespace talvek::tools::legibility
