// The receiver's window on its own, on SDL's dummy driver and software
// renderer: what size it asks pictures at, and how it draws what it holds.

#include "client/video_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fine_detail.h"
#include "tests/support/renderer_output.h"

using talvek::PictureSize;
using talvek::client::VideoWindow;
using talvek::testing::read_output;

namespace {

// Each test gets a 480x270 window whose renderer and texture are sized for a 1920x1080 stream, and
// it is released before SDL quits.
class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(window.create_window("t", 480, 270));
        ASSERT_TRUE(window.create_renderer_and_texture({1920, 1080}));
    }
    void TearDown() override {
        window.release();
        SDL_Quit();
    }
    VideoWindow window;
};

TEST_F(VideoWindowTest, AsksForPicturesOfItsOwnSizeAndTheWholePictureWhenZoomed) {
    // Without a zoom, the wanted size is the window's own.
    EXPECT_EQ(window.wanted_picture_size(true), (PictureSize{480, 270}));
    // A 960x540 zoom rectangle on a 1920x1080 stream makes the window ask for the whole stream
    // size.
    window.set_zoom_rect(true, 0, 0, 960, 540);
    EXPECT_EQ(window.wanted_picture_size(true), (PictureSize{1920, 1080}));
    EXPECT_EQ(window.wanted_picture_size(false), (PictureSize{480, 270})) << "zoom not drawn";
    // A rectangle of zero width counts as no zoom, so the size falls back to the window's.
    window.set_zoom_rect(true, 0, 0, 0, 540);
    EXPECT_EQ(window.wanted_picture_size(true), (PictureSize{480, 270})) << "an empty rectangle";

    // At 2000x500 the width is capped at the stream's 1920, while the height, 500, is below the
    // stream's and kept.
    SDL_SetWindowSize(window.sdl_window(), 2000, 500);
    EXPECT_EQ(window.wanted_picture_size(true), (PictureSize{1920, 500}));
}

// A picture exactly the window's size is drawn with no scaling, so the rendered bytes must equal
// the uploaded ones.
TEST_F(VideoWindowTest, PictureOfTheWindowsSizeIsCopiedPixelForPixel) {
    const auto picture = talvek::testing::noise_picture(480, 270, 11);
    window.upload(picture.data(), {480, 270});
    window.draw(false, true, true);
    const auto out = read_output(window.sdl_renderer());
    ASSERT_EQ(out.w, 480);
    EXPECT_EQ(out.bytes, picture);
}

TEST_F(VideoWindowTest, NewTextureTakesAPictureAgain) {
    const auto picture = talvek::testing::noise_picture(480, 270, 12);
    // A replacement texture must accept an upload and show it just as the first one did.
    ASSERT_TRUE(window.replace_texture());
    window.upload(picture.data(), {480, 270});
    window.draw(false, false, false);
    EXPECT_EQ(read_output(window.sdl_renderer()).bytes, picture);
}

// Destroying with uid 9 logs that the texture and the window were destroyed, and COMPLETE comes
// last. Afterwards the window is no longer ready, but id() still returns the id it had before.
TEST_F(VideoWindowTest, TeardownLogsEveryStepAndKeepsTheId) {
    const uint32_t id = window.id();
    ASSERT_NE(id, 0u);
    testing::internal::CaptureStdout();
    window.destroy(9);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[RECV SDL DESTROY] uid=9: Texture destroyed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[RECV SDL DESTROY] uid=9: Window destroyed\n"), std::string::npos) << out;
    const std::string last = "[RECV SDL DESTROY] uid=9: COMPLETE\n";
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    EXPECT_FALSE(window.ready());
    EXPECT_EQ(window.id(), id);
}

}  // namespace
