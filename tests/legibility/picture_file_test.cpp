// Pictures on disk: PPM written and read back, and the tool's refusals.

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/legibility/picture_file.h"

namespace talvek::tools::legibility {
namespace {

// Five by three pixels at four bytes each. Every fourth byte is alpha and is set to 255; the other
// bytes are i * 13 wrapped into uint8, so a swapped channel or a shifted row changes some byte.
// The read-back is compared on all 60 bytes, alpha included.
TEST(PictureFile, PpmRoundTripKeepsEveryPixel) {
    std::vector<uint8_t> bgra(5 * 3 * 4);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(i * 13);
    const std::string path = ::testing::TempDir() + "picture_file_test.ppm";
    ASSERT_TRUE(write_ppm(path, bgra.data(), 5, 3));
    Picture read;
    ASSERT_TRUE(read_picture(path, read));
    EXPECT_EQ(read.width, 5);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.bgra, bgra);
    std::remove(path.c_str());
}

TEST(PictureFile, HeaderCommentsAreSkipped) {
    const std::string text = "P6\n# made by hand\n2 1\n255\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Two RGB pixels follow the header: 10 20 30 and 40 50 60.
    for (int b : {10, 20, 30, 40, 50, 60}) bytes.push_back(static_cast<uint8_t>(b));
    Picture p;
    ASSERT_TRUE(parse_ppm(bytes, p));
    // Each triple comes back reversed into B, G, R order, with alpha 255 appended.
    EXPECT_EQ(p.bgra, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
}

TEST(PictureFile, ShortOrForeignDataIsRefused) {
    Picture p;
    // A 4 x 4 picture needs 48 pixel bytes, but only 3 follow the header.
    const std::string truncated = "P6\n4 4\n255\n012";
    EXPECT_FALSE(parse_ppm(std::vector<uint8_t>(truncated.begin(), truncated.end()), p));
    // A maximum value of 65535 is refused even though six bytes are present.
    const std::string deep = "P6\n1 1\n65535\n012345";
    EXPECT_FALSE(parse_ppm(std::vector<uint8_t>(deep.begin(), deep.end()), p));
    // The P5 magic is refused.
    const std::string grey = "P5\n1 1\n255\n0";
    EXPECT_FALSE(parse_ppm(std::vector<uint8_t>(grey.begin(), grey.end()), p));
    EXPECT_FALSE(read_picture(::testing::TempDir() + "no_such_picture.ppm", p));
}

}  // namespace
}  // namespace talvek::tools::legibility
