// Zoom and pan arithmetic on a 1280 x 720 stream, without a window: the
// rectangle the receiver is told to show, the wheel's steps and the pan.

#include "player/view_controls.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace talvek::client {

namespace {

// The window in wheel() is the frame's size, so at zoom 1 a window pixel is a frame pixel.
constexpr int FRAME_W = 1280;
constexpr int FRAME_H = 720;

// Going by the tests, the centre is a fraction of the frame, where 0.5 is the middle and 0 and 1
// are the edges.
ZoomView view_at(float zoom, float cx, float cy) { return ZoomView{zoom, cx, cy}; }

// One wheel notch with the pointer at (x, y) of a window the stream's size.
bool wheel(ZoomView& v, int notch, int x, int y) {
    return zoom_at_pointer(v, notch, x, y, FRAME_W, FRAME_H, FRAME_W, FRAME_H);
}

// The frame point, in frame pixels, shown under window pixel (x, y).
float frame_x_under(const ZoomView& v, int x, int window_w) {
    // When no rectangle is shown, window x scales straight to the frame. Otherwise x is spread
    // over the rectangle. For example, at zoom 2 centred the rectangle is x = 320, w = 640, so
    // window pixel 640 of 1280 shows frame x 320 + 640 × 640 / 1280 = 640.
    const ZoomRect r = zoom_rect_for(v, FRAME_W, FRAME_H);
    if (!r.enabled) return static_cast<float>(x) * FRAME_W / static_cast<float>(window_w);
    return static_cast<float>(r.x) + static_cast<float>(r.w) * static_cast<float>(x) /
                                         static_cast<float>(window_w);
}

// ---- the rectangle --------------------------------------------------------

TEST(ZoomRect, DoubleZoomShowsTheCentreQuarterAndStopsAtBothCorners) {
    // The width is the frame width over the zoom. x is the centre × frame width − w / 2, held
    // within 0 to frame width − w. A centre of 0 gives −320, raised to 0; a centre of 1 gives 960,
    // lowered to 640.
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, 0.5f, 0.5f), FRAME_W, FRAME_H),
              (ZoomRect{true, 320, 180, 640, 360}));
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, 0.0f, 0.0f), FRAME_W, FRAME_H),
              (ZoomRect{true, 0, 0, 640, 360}));
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, 1.0f, 1.0f), FRAME_W, FRAME_H),
              (ZoomRect{true, 640, 360, 640, 360}));
}

// Zoom 1 turns the rectangle off whatever the centre. So does a zero or negative frame side.
TEST(ZoomRect, NoZoomOrNoFrameSwitchesTheRectangleOff) {
    const ZoomRect off{false, 0, 0, 0, 0};
    EXPECT_EQ(zoom_rect_for(view_at(1.0f, 0.5f, 0.5f), FRAME_W, FRAME_H), off);
    EXPECT_EQ(zoom_rect_for(view_at(1.0f, 0.1f, 0.9f), FRAME_W, FRAME_H), off);
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, 0.5f, 0.5f), 0, FRAME_H), off);
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, 0.5f, 0.5f), FRAME_W, -1), off);
}

TEST(ZoomRect, SizesAreTruncatedAndNeverBelowOnePixel) {
    // 1280 / 1.5 = 853.33, 720 / 1.5 = 480; x = 640 - 426.5 = 213.5 -> 213.
    EXPECT_EQ(zoom_rect_for(view_at(1.5f, 0.5f, 0.5f), FRAME_W, FRAME_H),
              (ZoomRect{true, 213, 120, 853, 480}));
    // A 5 x 3 frame at zoom 10: 0.5 and 0.3 pixels round down to 0, raised to 1.
    EXPECT_EQ(zoom_rect_for(view_at(10.0f, 0.5f, 0.5f), 5, 3), (ZoomRect{true, 2, 1, 1, 1}));
}

TEST(ZoomRect, CentreFarOutsideTheFrameStillGivesARectangleInsideIt) {
    // Huge or non-finite centres must not overflow the conversion to int.
    const float huge = 1e30f;
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, huge, huge), FRAME_W, FRAME_H),
              (ZoomRect{true, 640, 360, 640, 360}));
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, -huge, -huge), FRAME_W, FRAME_H),
              (ZoomRect{true, 0, 0, 640, 360}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN centre lands at the top-left corner, the same as a centre of 0.
    EXPECT_EQ(zoom_rect_for(view_at(2.0f, nan, nan), FRAME_W, FRAME_H),
              (ZoomRect{true, 0, 0, 640, 360}));
}

// ---- the wheel --------------------------------------------------------------

TEST(WheelZoom, ElevenStepsUpReachTheCapAndStepsBackRecentre) {
    // A default view starts at zoom 1, centred. Each notch multiplies the zoom by 1.25, and
    // 1.25^10 ≈ 9.31 stays under the cap of 10.
    ZoomView v;
    float expected = 1.0f;
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(wheel(v, 1, 900, 200));
        expected *= 1.25f;
        EXPECT_FLOAT_EQ(v.zoom, expected) << "step " << step;
        EXPECT_LT(v.zoom, 10.0f);
    }
    ASSERT_TRUE(wheel(v, 1, 900, 200));  // 1.25^11 is about 11.6
    EXPECT_EQ(v.zoom, 10.0f);
    // At the cap the zoom cannot grow, yet the event is still reported as handled.
    ASSERT_TRUE(wheel(v, 3, 900, 200));  // only the sign counts
    EXPECT_EQ(v.zoom, 10.0f);
    // The pointer at (900, 200) is right of and above the centre (640, 360), so the view's centre
    // followed it that way.
    EXPECT_GT(v.center_x, 0.5f) << "the view moved toward the pointer";
    EXPECT_LT(v.center_y, 0.5f);

    // The limit of 20 ends the loop if the zoom never gets back to 1.
    int steps_down = 0;
    while (v.zoom > 1.0f && steps_down < 20) {
        ASSERT_TRUE(wheel(v, -1, 100, 700));
        ++steps_down;
        // While still zoomed, the centre follows the pointer. Once the zoom is back to 1, it
        // resets to the middle.
        if (v.zoom > 1.0f) {
            EXPECT_NE(v.center_x, 0.5f);
        }
    }
    // After ten steps 10 / 1.25^10 ≈ 1.07, still above 1, so one more step is needed.
    EXPECT_EQ(steps_down, 11) << "10 / 1.25^11 is below 1";
    EXPECT_EQ(v.zoom, 1.0f);
    EXPECT_EQ(v.center_x, 0.5f);
    EXPECT_EQ(v.center_y, 0.5f);
}

TEST(WheelZoom, FirstStepMovesTheCentreToKeepThePointUnderThePointer) {
    ZoomView v;
    // Pointer a quarter into the frame: px = 0.25, t = 1 - 1/1.25 = 0.2,
    // centre = 0.5 + (0.25 - 0.5) * 0.2 = 0.45.
    ASSERT_TRUE(wheel(v, 1, 320, 180));
    EXPECT_FLOAT_EQ(v.zoom, 1.25f);
    EXPECT_FLOAT_EQ(v.center_x, 0.45f);
    EXPECT_FLOAT_EQ(v.center_y, 0.45f);
    // 1280 / 1.25 = 1024 wide from x = 576 - 512 = 64: pixel 320 still shows 320.
    EXPECT_EQ(zoom_rect_for(v, FRAME_W, FRAME_H), (ZoomRect{true, 64, 36, 1024, 576}));
}

TEST(WheelZoom, PointUnderThePointerStaysPutOverSeveralSteps) {
    ZoomView v;
    // The window is 800 x 450 against a 1280 x 720 frame. This checks that pointer positions are
    // scaled from window to frame.
    const int window_w = 800;  // a window narrower than the frame
    for (int step = 0; step < 5; ++step) {
        // `before` is taken at the old zoom and compared after the step at the new one.
        const float before = frame_x_under(v, 600, window_w);
        ASSERT_TRUE(zoom_at_pointer(v, 1, 600, 300, window_w, 450, FRAME_W, FRAME_H));
        // Within the truncation of the rectangle to whole pixels.
        EXPECT_NEAR(frame_x_under(v, 600, window_w), before, 1.5f) << "step " << step;
    }
}

TEST(WheelZoom, ZeroAmountKeepsTheZoomButIsHandled) {
    ZoomView v = view_at(2.0f, 0.3f, 0.6f);
    // A zero amount still returns true, so the event counts as handled although nothing moves.
    ASSERT_TRUE(wheel(v, 0, 10, 10));
    EXPECT_EQ(v.zoom, 2.0f);
    EXPECT_EQ(v.center_x, 0.3f);
    EXPECT_EQ(v.center_y, 0.6f);
}

TEST(WheelZoom, StepOutAtZoomOneStaysAtOneAndCentred) {
    ZoomView v = view_at(1.0f, 0.5f, 0.5f);
    ASSERT_TRUE(wheel(v, -1, 0, 0));
    EXPECT_EQ(v.zoom, 1.0f);
    EXPECT_EQ(v.center_x, 0.5f);
    EXPECT_EQ(v.center_y, 0.5f);
}

TEST(WheelZoom, EmptyWindowOrFrameIgnoresTheEvent) {
    const ZoomView start = view_at(2.0f, 0.4f, 0.4f);
    for (const auto& [ww, wh, fw, fh] : {std::array{0, 720, FRAME_W, FRAME_H},
                                         std::array{1280, -5, FRAME_W, FRAME_H},
                                         std::array{1280, 720, 0, FRAME_H},
                                         std::array{1280, 720, FRAME_W, -1}}) {
        ZoomView v = start;
        // Any window or frame side of zero or less makes the call return false and leave the view
        // as it was.
        EXPECT_FALSE(zoom_at_pointer(v, 1, 100, 100, ww, wh, fw, fh));
        EXPECT_EQ(v.zoom, start.zoom);
        EXPECT_EQ(v.center_x, start.center_x);
    }
}

// ---- panning ----------------------------------------------------------------

TEST(Pan, DragRightMovesTheViewLeftByTheZoomedShare) {
    ZoomView v = view_at(2.0f, 0.5f, 0.5f);
    // 128 of 1280 window pixels at zoom 2 is 0.05 of the frame.
    ASSERT_TRUE(pan_by(v, 128, -72, 1280, 720, FRAME_W, FRAME_H));
    EXPECT_FLOAT_EQ(v.center_x, 0.45f);
    EXPECT_FLOAT_EQ(v.center_y, 0.55f);
    EXPECT_EQ(zoom_rect_for(v, FRAME_W, FRAME_H), (ZoomRect{true, 256, 216, 640, 360}));
}

TEST(Pan, CentreStaysWithinTheFrame) {
    ZoomView v = view_at(2.0f, 0.5f, 0.5f);
    // However far the drag, the centre is clamped to 0 to 1. The values 2^40 below lie far beyond
    // the 32-bit range.
    ASSERT_TRUE(pan_by(v, 100000, -100000, 1280, 720, FRAME_W, FRAME_H));
    EXPECT_EQ(v.center_x, 0.0f);
    EXPECT_EQ(v.center_y, 1.0f);
    ASSERT_TRUE(pan_by(v, -int64_t{1} << 40, int64_t{1} << 40, 1280, 720, FRAME_W, FRAME_H));
    EXPECT_EQ(v.center_x, 1.0f);
    EXPECT_EQ(v.center_y, 0.0f);
}

TEST(Pan, EmptyWindowOrFrameSkipsTheStep) {
    ZoomView v = view_at(2.0f, 0.5f, 0.5f);
    // A zero window width or frame height returns false and leaves the centre where it was.
    EXPECT_FALSE(pan_by(v, 10, 10, 0, 720, FRAME_W, FRAME_H));
    EXPECT_FALSE(pan_by(v, 10, 10, 1280, 720, FRAME_W, 0));
    EXPECT_EQ(v.center_x, 0.5f);
    EXPECT_EQ(v.center_y, 0.5f);
}

}  // namespace

}  // namespace talvek::client
