// The static fine-detail picture: what makes it a hard case for a scaled
// window (1-px detail, small text in both polarities) and what makes it a
// static screen (the same bytes for the same size, every time).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/sender/text_picture.h"

namespace talvek::tools {
namespace {

int luma_at(const std::vector<uint8_t>& bgra, int width, int x, int y) {
    const uint8_t* p = bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                      static_cast<size_t>(x)) * 4;
    return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
}

// Pixels whose luma differs by over 128 from the next pixel to the right
// and from the one to the left: a dark or light line one pixel wide.
int one_pixel_columns(const std::vector<uint8_t>& bgra, int width, int height) {
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const int l = luma_at(bgra, width, x - 1, y), c = luma_at(bgra, width, x, y),
                      r = luma_at(bgra, width, x + 1, y);
            if (std::abs(c - l) > 128 && std::abs(c - r) > 128 && (c - l > 0) == (c - r > 0)) {
                ++count;
            }
        }
    }
    return count;
}

TEST(TextPicture, SameSizeGivesTheSameBytes) {
    EXPECT_EQ(make_text_picture(1920, 1080), make_text_picture(1920, 1080));
    EXPECT_EQ(make_text_picture(641, 359), make_text_picture(641, 359));
}

TEST(TextPicture, EveryPixelIsOpaque) {
    const std::vector<uint8_t> p = make_text_picture(320, 180);
    for (size_t i = 3; i < p.size(); i += 4) ASSERT_EQ(p[i], 255) << "pixel " << i / 4;
}

TEST(TextPicture, HasOnePixelDetailAcrossThePicture) {
    constexpr int W = 640, H = 360;
    const std::vector<uint8_t> p = make_text_picture(W, H);
    // Thousands of 1-px features: far more than a picture of blocks has.
    EXPECT_GT(one_pixel_columns(p, W, H), W * H / 20);
    // The strip's 1-px checkerboard: each pixel differs from its right and
    // lower neighbours by full black to white.
    const int y = H * 7 / 8, x = 10;
    EXPECT_EQ(std::abs(luma_at(p, W, x, y) - luma_at(p, W, x + 1, y)), 255);
    EXPECT_EQ(std::abs(luma_at(p, W, x, y) - luma_at(p, W, x, y + 1)), 255);
}

TEST(TextPicture, HasDarkTextOnLightAndLightTextOnDark) {
    constexpr int W = 640, H = 360;
    const std::vector<uint8_t> p = make_text_picture(W, H);
    // Count dark and light pixels in the light pane and in the dark one.
    int dark_in_light = 0, light_in_light = 0, dark_in_dark = 0, light_in_dark = 0;
    for (int y = 0; y < H / 2; ++y) {
        for (int x = 0; x < W / 2; ++x) {
            (luma_at(p, W, x, y) < 64 ? dark_in_light : light_in_light)++;
        }
        for (int x = W * 3 / 4; x < W; ++x) {
            (luma_at(p, W, x, y) < 64 ? dark_in_dark : light_in_dark)++;
        }
    }
    // Text covers a fifth to a half of a pane, the background the rest.
    EXPECT_GT(dark_in_light, light_in_light / 5);
    EXPECT_LT(dark_in_light, light_in_light);
    EXPECT_GT(light_in_dark, dark_in_dark / 5);
    EXPECT_LT(light_in_dark, dark_in_dark);
}

TEST(TextPicture, TinySizesDrawWithoutFault) {
    for (int w : {1, 2, 7}) {
        for (int h : {1, 3, 9}) EXPECT_EQ(make_text_picture(w, h).size(), size_t(w * h * 4));
    }
}

}  // namespace
}  // namespace talvek::tools
