// The pure arithmetic behind the receiver's window size and the stream-ended
// overlay, checked without a display.

#include <gtest/gtest.h>

#include "client/stream_ended_overlay.h"
#include "client/window_fit.h"

using talvek::client::fit_stream_window;
using talvek::client::OverlayRect;
using talvek::client::stream_ended_overlay_layout;
using talvek::client::WindowSize;

namespace {

// Compares width and height as separate expectations, so a failure reports which side is wrong.
void expect_size(WindowSize got, int w, int h) {
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
}

// Compares all four fields of an OverlayRect separately, so a failure names the field that
// differs.
void expect_rect(const OverlayRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
}

// Display size that most WindowFit cases use; half of it, 960 x 540, is the largest window these
// expectations allow.
constexpr WindowSize FULL_HD{1920, 1080};

// Both streams are 16:9 and land on the half-display box: 1920 x 1080 scaled by 0.5 and 1280 x 720
// scaled by 0.75 each give 960 x 540.
TEST(WindowFit, StreamsLargerThanHalfAFullHdDisplayShrinkToHalf) {
    expect_size(fit_stream_window(1920, 1080, FULL_HD), 960, 540);
    expect_size(fit_stream_window(1280, 720, FULL_HD), 960, 540);
}

// 960 x 540 equals the half-display box exactly and is still kept, so a stream at the limit is not
// scaled.
TEST(WindowFit, StreamThatFitsKeepsItsSize) {
    expect_size(fit_stream_window(640, 360, FULL_HD), 640, 360);
    expect_size(fit_stream_window(960, 540, FULL_HD), 960, 540);
}

// 320 x 240 is the floor; 200 x 100 falls below it on both sides and is raised on both.
TEST(WindowFit, SmallStreamIsRaisedToTheMinimumWindow) {
    expect_size(fit_stream_window(200, 100, FULL_HD), 320, 240);
    // Each side on its own: a wide, low stream keeps its width.
    expect_size(fit_stream_window(800, 100, FULL_HD), 800, 240);
}

TEST(WindowFit, ScaleTruncatesTowardZeroOnAnOddDisplay) {
    // hw = 683, hh = 384; s = min(683/2560, 384/1440) = 0.2666..
    expect_size(fit_stream_window(2560, 1440, WindowSize{1366, 768}), 682, 384);
}

TEST(WindowFit, ShapeFollowsTheTighterSide) {
    // A tall stream: the height decides, s = 540 / 2000.
    expect_size(fit_stream_window(1000, 2000, FULL_HD), 320, 540);
}

// With no display known there is no half-display box, so only the 320 x 240 floor changes a size.
TEST(WindowFit, UnknownDisplayKeepsTheStreamSizeAboveTheMinimum) {
    expect_size(fit_stream_window(3840, 2160, std::nullopt), 3840, 2160);
    expect_size(fit_stream_window(100, 50, std::nullopt), 320, 240);
}

// Zero, negative and INT_MAX sides each end between the 320 x 240 floor and the 960 x 540 half of
// FULL_HD, with no wrapped or negative result.
TEST(WindowFit, DegenerateStreamSizesGiveTheMinimumWithoutOverflow) {
    expect_size(fit_stream_window(0, 0, FULL_HD), 320, 240);
    expect_size(fit_stream_window(0, 4000, FULL_HD), 320, 540);
    expect_size(fit_stream_window(-100, 2000, FULL_HD), 960, 240);
    expect_size(fit_stream_window(2147483647, 2147483647, FULL_HD), 540, 540);
}

// On 1280 x 720 the shade covers the whole output, and the 400 x 80 box is centred at
// ((1280-400)/2, (720-80)/2) = (440, 320). frame[1] and frame[2] each grow one pixel further on
// every side, and the 24 x 24 square sits at ((1280-24)/2, (720-24)/2) = (628, 348).
TEST(StreamEndedOverlayLayout, HdOutputCentresTheBoxAndSquare) {
    const auto layout = stream_ended_overlay_layout(1280, 720);
    expect_rect(layout.shade, 0, 0, 1280, 720);
    expect_rect(layout.frame[0], 440, 320, 400, 80);
    expect_rect(layout.frame[1], 439, 319, 402, 82);
    // Outer edge of the frame: (438, 318) to (841, 401) inclusive.
    expect_rect(layout.frame[2], 438, 318, 404, 84);
    expect_rect(layout.square, 628, 348, 24, 24);
}

// 400 does not fit in 300, so the box becomes 300 - 2 x 50 = 200 wide at x = 50. It is centred
// vertically at (200-80)/2 = 60, and the square at ((300-24)/2, (200-24)/2) = (138, 88).
TEST(StreamEndedOverlayLayout, NarrowOutputLeavesFiftyPixelsEachSide) {
    const auto layout = stream_ended_overlay_layout(300, 200);
    expect_rect(layout.frame[0], 50, 60, 200, 80);
    expect_rect(layout.square, 138, 88, 24, 24);
}

// Each half is truncated: (1001-400)/2 = 300.5 gives 300, (601-80)/2 = 260.5 gives 260, and the
// square's 488.5 and 288.5 give 488 and 288.
TEST(StreamEndedOverlayLayout, OddSizesRoundTowardZero) {
    const auto layout = stream_ended_overlay_layout(1001, 601);
    expect_rect(layout.frame[0], 300, 260, 400, 80);
    expect_rect(layout.square, 488, 288, 24, 24);
}

// 60 - 2 x 50 gives a width of -40 that is kept as it is. frame[2] still grows by two pixels per
// side, giving x 48, y 8 and a width of -40 + 4 = -36.
TEST(StreamEndedOverlayLayout, OutputNarrowerThanTheMarginKeepsTheNegativeWidth) {
    const auto layout = stream_ended_overlay_layout(60, 100);
    expect_rect(layout.frame[0], 50, 10, -40, 80);
    expect_rect(layout.frame[2], 48, 8, -36, 84);
}

}  // namespace
