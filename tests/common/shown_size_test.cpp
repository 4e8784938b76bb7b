// The size pictures are converted to before drawing: never larger than the
// output in either direction, the whole picture when zoomed.

#include "common/shown_size.h"

#include <gtest/gtest.h>

using talvek::PictureSize;
using talvek::shown_size;

namespace {

TEST(ShownSize, WindowSmallerThanThePictureGetsAPictureOfItsOwnSize) {
    EXPECT_EQ(shown_size({1920, 1080}, {960, 540}, false), (PictureSize{960, 540}));
    EXPECT_EQ(shown_size({3840, 2160}, {960, 540}, false), (PictureSize{960, 540}));
    EXPECT_EQ(shown_size({1920, 1080}, {700, 394}, false), (PictureSize{700, 394}));
}

TEST(ShownSize, PictureIsNeverMadeLargerThanItIs) {
    EXPECT_EQ(shown_size({640, 360}, {1280, 720}, false), (PictureSize{640, 360}));
    EXPECT_EQ(shown_size({1280, 720}, {1280, 720}, false), (PictureSize{1280, 720}));
    // Stretched out of shape: shrunk one way, left for the renderer the other.
    EXPECT_EQ(shown_size({1920, 1080}, {2000, 500}, false), (PictureSize{1920, 500}));
    EXPECT_EQ(shown_size({1920, 1080}, {333, 1200}, false), (PictureSize{333, 1080}));
}

TEST(ShownSize, ZoomedViewOrAnOutputOfNoSizeKeepsTheWholePicture) {
    EXPECT_EQ(shown_size({1920, 1080}, {960, 540}, true), (PictureSize{1920, 1080}));
    EXPECT_EQ(shown_size({1920, 1080}, {0, 0}, false), (PictureSize{1920, 1080}));
    EXPECT_EQ(shown_size({1920, 1080}, {960, -1}, false), (PictureSize{1920, 1080}));
}

}  // namespace
