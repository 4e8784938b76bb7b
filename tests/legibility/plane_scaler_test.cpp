// The references: an area downscale is the mean of what each output pixel
// covers, fractions included; a bilinear upscale blends between centres.

#include <gtest/gtest.h>

#include "tools/legibility/plane_scaler.h"

namespace talvek::tools::legibility {
namespace {

LumaPlane row_of(std::vector<double> values) {
    LumaPlane p = make_plane(static_cast<int>(values.size()), 1);
    p.values = std::move(values);
    return p;
}

// Columns alternate black and white: the finest detail a screen has.
LumaPlane grating(int width, int height) {
    LumaPlane p = make_plane(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) p.at(x, y) = (x & 1) ? 255.0 : 0.0;
    }
    return p;
}

TEST(AreaScale, HalvingAveragesEachTwoByTwoBlock) {
    LumaPlane s = make_plane(4, 2);
    s.values = {0, 40, 100, 100, 80, 120, 100, 100};
    const LumaPlane d = area_scale(s, 2, 1);
    ASSERT_EQ(d.width, 2);
    ASSERT_EQ(d.height, 1);
    EXPECT_DOUBLE_EQ(d.at(0, 0), 60.0);
    EXPECT_DOUBLE_EQ(d.at(1, 0), 100.0);
}

TEST(AreaScale, FractionalCoverageWeighsTheCutPixel) {
    // Three pixels into two: each output covers 1.5 source pixels, the
    // middle one split half and half.
    const LumaPlane d = area_scale(row_of({30, 90, 150}), 2, 1);
    EXPECT_DOUBLE_EQ(d.at(0, 0), (30 + 0.5 * 90) / 1.5);
    EXPECT_DOUBLE_EQ(d.at(1, 0), (0.5 * 90 + 150) / 1.5);
}

TEST(AreaScale, KeepsTheMeanOfAGratingAtAnyRatio) {
    const LumaPlane s = grating(1920, 8);
    for (int w : {960, 1280, 700, 480}) {
        const LumaPlane d = area_scale(s, w, 4);
        double sum = 0.0;
        for (double v : d.values) sum += v;
        EXPECT_NEAR(sum / static_cast<double>(d.values.size()), 127.5, 1e-9) << w;
    }
}

TEST(AreaScale, SameSizeIsTheSourceItself) {
    const LumaPlane s = grating(31, 7);
    EXPECT_EQ(area_scale(s, 31, 7).values, s.values);
}

TEST(BilinearScale, DoublingBlendsNeighboursAtQuarterSteps) {
    const LumaPlane d = bilinear_scale(row_of({0, 100}), 4, 1);
    // Output centres 0.5, 1.5, 2.5, 3.5 fall on source -0.25 (clamped to
    // 0), 0.25, 0.75 and 1.25 (clamped to 1).
    EXPECT_DOUBLE_EQ(d.at(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(d.at(1, 0), 25.0);
    EXPECT_DOUBLE_EQ(d.at(2, 0), 75.0);
    EXPECT_DOUBLE_EQ(d.at(3, 0), 100.0);
}

TEST(NearestScale, HalvingAGratingKeepsOnePolarity) {
    const LumaPlane d = nearest_scale(grating(8, 1), 4, 1);
    for (double v : d.values) EXPECT_EQ(v, d.values[0]);
}

TEST(IdealScale, ShrinksByAreaAndGrowsBilinearly) {
    const LumaPlane s = row_of({0, 100, 0, 100});
    EXPECT_EQ(ideal_scale(s, 2, 1).values, area_scale(s, 2, 1).values);
    EXPECT_EQ(ideal_scale(s, 8, 2).values, bilinear_scale(s, 8, 2).values);
}

}  // namespace
}  // namespace talvek::tools::legibility
