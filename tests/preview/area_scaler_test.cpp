// The area filter preview shrinks its frames with, against an exact
// real-valued area average: every ratio from 1:1 to beyond 4:1, uneven ones
// included, keeps 1-pixel lines as the grey they average to.

#include "preview/area_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/fine_detail.h"

namespace talvek::client {

using talvek::PictureSize;
using talvek::testing::area_average;
using talvek::testing::fine_lines_picture;
using talvek::testing::noise_picture;

namespace {

std::vector<uint8_t> shrink(AreaScaler& scaler, const std::vector<uint8_t>& src, PictureSize from,
                            PictureSize to) {
    std::vector<uint8_t> out(static_cast<size_t>(to.width) * static_cast<size_t>(to.height) * 4,
                             0xEE);
    scaler.shrink(src.data(), from, out.data(), to);
    return out;
}

// Largest difference from the exact average, in levels. The weights are
// kept to 1/256 and the sums rounded twice: up to two levels apart, on
// noise, the worst case.
constexpr double WORST_LEVELS = 2.0;
double worst_error(const std::vector<uint8_t>& got, const std::vector<double>& want) {
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}
// ... and on average well under one: the rounding has no bias.
double mean_error(const std::vector<uint8_t>& got, const std::vector<double>& want) {
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) sum += std::fabs(got[i] - want[i]);
    return sum / static_cast<double>(got.size());
}

TEST(AreaScaler, SameSizeCopiesEveryByte) {
    AreaScaler scaler;
    const auto src = noise_picture(37, 23, 1, false);
    EXPECT_EQ(shrink(scaler, src, {37, 23}, {37, 23}), src);
}

TEST(AreaScaler, HalvingOnePixelLinesGivesMidGreyNotBlackOrWhite) {
    AreaScaler scaler;
    const auto out = shrink(scaler, fine_lines_picture(64, 32), {64, 32}, {32, 16});
    for (size_t i = 0; i < out.size(); i += 4) {
        EXPECT_NEAR(out[i], 128, 1) << "pixel " << i / 4;
        EXPECT_EQ(out[i + 3], 255);
    }
}

TEST(AreaScaler, MatchesTheExactAverageAtEveryRatio) {
    struct Case {
        PictureSize from, to;
    };
    const Case cases[] = {
        {{1920, 1080}, {960, 540}},  // 2:1
        {{1920, 1080}, {1280, 720}}, // 1.5:1
        {{1920, 1080}, {700, 394}},  // 2.7:1, uneven
        {{1920, 1080}, {480, 270}},  // 4:1
        {{3840, 2160}, {960, 540}},  // 4:1 from 4K
        {{1281, 721}, {640, 360}},   // odd sizes
        {{100, 60}, {100, 7}},       // one direction only
        {{9, 5}, {1, 1}},            // everything into one pixel
    };
    AreaScaler scaler;  // one scaler for all: the weights follow the sizes
    for (const Case& c : cases) {
        const auto src = noise_picture(c.from.width, c.from.height, 7, false);
        const auto out = shrink(scaler, src, c.from, c.to);
        const auto ideal = area_average(src, c.from.width, c.from.height, c.to.width, c.to.height);
        EXPECT_LE(worst_error(out, ideal), WORST_LEVELS)
            << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height;
        EXPECT_LE(mean_error(out, ideal), 0.5)
            << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height;
    }
}

TEST(AreaScaler, SolidColoursStayExactlyTheSame) {
    // The weights of each pixel sum to one exactly: no drift at any ratio.
    std::vector<uint8_t> src(static_cast<size_t>(1921) * 1079 * 4);
    for (size_t i = 0; i < src.size(); i += 4) {
        src[i] = 255;
        src[i + 1] = 1;
        src[i + 2] = 77;
        src[i + 3] = 255;
    }
    AreaScaler scaler;
    const auto out = shrink(scaler, src, {1921, 1079}, {701, 333});
    for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i], 255);
        ASSERT_EQ(out[i + 1], 1);
        ASSERT_EQ(out[i + 2], 77);
        ASSERT_EQ(out[i + 3], 255);
    }
}

}  // namespace

}  // namespace talvek::client
