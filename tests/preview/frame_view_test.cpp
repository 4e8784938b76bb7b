// preview's drawing on SDL's software renderer, read back: frames shown
// smaller keep their 1-pixel lines as the grey they average to, the last
// frame is drawn again at a new window size without a new frame, and frames
// stretched up are smooth.

#include "preview/frame_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/support/fine_detail.h"
#include "tests/support/renderer_output.h"

namespace talvek::client {

using talvek::PictureSize;
using talvek::testing::area_average;
using talvek::testing::fine_lines_picture;
using talvek::testing::noise_picture;
using talvek::testing::read_output;
using talvek::testing::RendererOutput;

namespace {

class FrameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("t", 0, 0, 320, 180, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // The texture as preview makes it: the frame's size, linear filtering.
    void make_texture(PictureSize frame) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        ASSERT_NE(texture, nullptr) << SDL_GetError();
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    }

    // Largest difference of the output's B, G, R from the exact area average;
    // the area filter keeps within two levels of it.
    static double worst_error(const RendererOutput& out, const std::vector<double>& want) {
        double worst = 0;
        for (size_t i = 0; i < out.bytes.size(); ++i) {
            if (i % 4 == 3) continue;
            worst = std::max(worst, std::fabs(out.bytes[i] - want[i]));
        }
        return worst;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

TEST_F(FrameViewTest, FrameShownSmallerKeepsItsOnePixelLinesAsGrey) {
    const PictureSize frame{1280, 720};
    make_texture(frame);
    FrameView view(frame);
    view.show(fine_lines_picture(frame.width, frame.height), renderer, texture);
    const RendererOutput out = read_output(renderer);
    ASSERT_EQ(out.w, 320);
    for (int y = 0; y < out.h; y += 7) {
        for (int x = 0; x < out.w; x += 5) {
            ASSERT_NEAR(out.at(x, y).r, 128, 2) << "(" << x << ", " << y << ")";
        }
    }
}

TEST_F(FrameViewTest, FrameTwiceTheWindowsSizeAveragesEachBlockOfFour) {
    // The default window: the renderer's linear sampling does the averaging.
    const PictureSize frame{640, 360};
    make_texture(frame);
    FrameView view(frame);
    const auto picture = noise_picture(frame.width, frame.height, 4);
    view.show(picture, renderer, texture);
    EXPECT_LE(worst_error(read_output(renderer), area_average(picture, 640, 360, 320, 180)), 2.0);
    view.show(fine_lines_picture(frame.width, frame.height), renderer, texture);
    const RendererOutput out = read_output(renderer);
    for (int y = 0; y < out.h; y += 7) {
        for (int x = 0; x < out.w; x += 5) {
            ASSERT_NEAR(out.at(x, y).r, 128, 2) << "(" << x << ", " << y << ")";
        }
    }
}

TEST_F(FrameViewTest, ResizedWindowGetsTheLastFrameAgainAtItsNewSize) {
    const PictureSize frame{1280, 720};
    make_texture(frame);
    FrameView view(frame);
    const auto picture = noise_picture(frame.width, frame.height, 3);
    view.show(picture, renderer, texture);

    // Uneven ratios both ways, then the frame's own size: no new frame.
    for (const PictureSize size : {PictureSize{700, 394}, PictureSize{333, 500},
                                   PictureSize{1280, 720}}) {
        SDL_SetWindowSize(window, size.width, size.height);
        view.redraw(renderer, texture);
        const RendererOutput out = read_output(renderer);
        ASSERT_EQ(out.w, size.width);
        ASSERT_EQ(out.h, size.height);
        EXPECT_LE(worst_error(out, area_average(picture, frame.width, frame.height, size.width,
                                                size.height)),
                  2.0)
            << size.width << "x" << size.height;
    }
}

TEST_F(FrameViewTest, NewTextureGetsTheFrameUploadedAgain) {
    const PictureSize frame{640, 360};
    make_texture(frame);
    FrameView view(frame);
    const auto picture = noise_picture(frame.width, frame.height, 9);
    view.show(picture, renderer, texture);

    make_texture(frame);  // as after the renderer lost its device
    view.texture_replaced();
    view.redraw(renderer, texture);
    EXPECT_LE(worst_error(read_output(renderer), area_average(picture, 640, 360, 320, 180)), 2.0);
}

TEST_F(FrameViewTest, FrameStretchedUpIsSmoothNotBlocky) {
    // Black left half, white right half, in a window four times as wide:
    // linear filtering leaves greys at the edge, nearest would leave none.
    constexpr size_t W = 80;
    constexpr size_t H = 45;
    const PictureSize frame{static_cast<int>(W), static_cast<int>(H)};
    make_texture(frame);
    std::vector<uint8_t> picture(W * H * 4, 255);
    for (size_t y = 0; y < H; ++y) {
        for (size_t x = 0; x < W / 2; ++x) {
            uint8_t* px = &picture[(y * W + x) * 4];
            px[0] = px[1] = px[2] = 0;
        }
    }
    FrameView view(frame);
    view.show(picture, renderer, texture);
    const RendererOutput out = read_output(renderer);
    int greys = 0;
    for (int x = 0; x < out.w; ++x) {
        const int v = out.at(x, out.h / 2).r;
        if (v > 20 && v < 235) ++greys;
    }
    EXPECT_GE(greys, 2);
}

TEST(EveryPixelOpaque, OneAlphaBelow255AnywhereCounts) {
    // Five pixels: one in the 8-byte words, one in the tail after them.
    std::vector<uint8_t> frame(5 * 4, 255);
    EXPECT_TRUE(every_pixel_opaque(frame));
    for (const size_t pixel : {size_t{0}, size_t{1}, size_t{4}}) {
        auto changed = frame;
        changed[pixel * 4 + 3] = 254;
        EXPECT_FALSE(every_pixel_opaque(changed)) << "pixel " << pixel;
    }
    // Colour bytes never count, whatever their value.
    auto dark = frame;
    for (size_t i = 0; i < dark.size(); ++i) {
        if (i % 4 != 3) dark[i] = 0;
    }
    EXPECT_TRUE(every_pixel_opaque(dark));
}

TEST_F(FrameViewTest, TransparentFrameStillShowsDarkenedAfterAnOpaqueOne) {
    // Opaque frames are copied without blending; a frame with alpha 0 must
    // then blend again over the cleared (black) window, as it always has.
    const PictureSize frame{320, 180};
    make_texture(frame);
    FrameView view(frame);
    std::vector<uint8_t> picture(320 * 180 * 4, 200);
    for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
    view.show(picture, renderer, texture);
    EXPECT_EQ(read_output(renderer).at(10, 10).g, 200);

    for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 0;
    view.show(picture, renderer, texture);
    EXPECT_EQ(read_output(renderer).at(10, 10).g, 0);
}

TEST_F(FrameViewTest, NothingToRedrawBeforeTheFirstFrame) {
    const PictureSize frame{640, 360};
    make_texture(frame);
    SDL_SetRenderDrawColor(renderer, 10, 20, 30, 255);
    SDL_RenderClear(renderer);
    FrameView view(frame);
    EXPECT_FALSE(view.has_frame());
    view.redraw(renderer, texture);
    EXPECT_EQ(read_output(renderer).at(5, 5).r, 10);
}

}  // namespace

}  // namespace talvek::client
