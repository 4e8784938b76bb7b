// Drawing, checked by reading the software renderer's output back. Pictures
// are handed over the way the decode thread hands them over, except in the
// last test, where a real VP8 frame goes all the way to the window.

#include <gtest/gtest.h>

#include <vector>

#include "tests/client/encoded_stream.h"
#include "tests/client/sdl_fixture.h"
#include "tests/support/fine_detail.h"
#include "tests/support/gradient_picture.h"
#include "tests/support/log_text.h"
#include "tests/support/receiver_peer.h"
#include "tests/support/renderer_output.h"
#include "tests/support/wait_until.h"
#include "tools/sender/fragmenter.h"

using talvek::testing::SdlTest;
using talvek::VideoCodec;
using talvek::testing::gradient_at;
using talvek::testing::gradient_picture;
using talvek::testing::read_output;
using talvek::testing::Rgb;
using talvek::testing::wait_until;
using Output = talvek::testing::RendererOutput;
using Peer = talvek::client::VideoReceiverTestPeer;

namespace {

// Fills every pixel with c in B, G, R, A byte order, alpha opaque; the size is computed in size_t
// so that w × h × 4 cannot overflow int.
std::vector<uint8_t> solid_picture(int w, int h, Rgb c) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = static_cast<uint8_t>(c.b);
        p[i + 1] = static_cast<uint8_t>(c.g);
        p[i + 2] = static_cast<uint8_t>(c.r);
        p[i + 3] = 255;
    }
    return p;
}

class RenderTest : public SdlTest {
protected:
    SDL_Renderer* renderer() { return Peer::renderer(*receiver); }

    // Every output pixel must show the picture pixel that maps onto it when
    // the source rectangle is stretched over the whole output.
    void expect_stretched(const Output& out, double sx, double sy, double sw, double sh,
                          int picture_w, int picture_h) {
        // Checks the centre of each output pixel against the gradient: with a 640-wide source over
        // a 512-wide output, u = 0 maps to x = 0.5 × 640 / 512 = 0.625; it stops after five bad
        // pixels so one wrong frame does not flood the log.
        int bad = 0;
        for (int v = 0; v < out.h && bad < 5; ++v) {
            for (int u = 0; u < out.w && bad < 5; ++u) {
                const double x = sx + (u + 0.5) * sw / out.w;
                const double y = sy + (v + 0.5) * sh / out.h;
                const Rgb want = gradient_at(x, y, picture_w, picture_h);
                const Rgb got = out.at(u, v);
                if (!near(got, want, 3)) {
                    ADD_FAILURE() << "output (" << u << ", " << v << ") " << got << ", want "
                                  << want;
                    ++bad;
                }
            }
        }
    }
};

// ---- picture and zoom --------------------------------------------------------

TEST_F(RenderTest, PictureIsStretchedOverTheWholeWindow) {
    ASSERT_TRUE(init_quietly(640, 360));  // a 512 x 288 window
    Peer::hand_over(*receiver, gradient_picture(640, 360));
    receiver->render();
    const Output out = read_output(renderer());
    ASSERT_EQ(out.w, 512);
    ASSERT_EQ(out.h, 288);
    expect_stretched(out, 0, 0, 640, 360, 640, 360);
    // A render takes the handed-over picture, so the ready flag is cleared afterwards.
    EXPECT_FALSE(Peer::frame_ready(*receiver)) << "the picture was taken";
}

TEST_F(RenderTest, ResizedWindowStretchesThePictureAndTellsTheOverlay) {
    ASSERT_TRUE(init_quietly(640, 360));
    int seen_w = 0;
    int seen_h = 0;
    // The overlay callback receives the output size, and after the resize it reports the new size
    // on the next render.
    receiver->set_overlay_callback([&](SDL_Renderer*, int w, int h) {
        seen_w = w;
        seen_h = h;
    });
    Peer::hand_over(*receiver, gradient_picture(640, 360));
    receiver->render();
    EXPECT_EQ(seen_w, 512);
    EXPECT_EQ(seen_h, 288);

    SDL_SetWindowSize(Peer::window(*receiver), 960, 540);
    receiver->render();
    EXPECT_EQ(seen_w, 960);
    EXPECT_EQ(seen_h, 540);
    const Output out = read_output(renderer());
    ASSERT_EQ(out.w, 960);
    ASSERT_EQ(out.h, 540);
    expect_stretched(out, 0, 0, 640, 360, 640, 360);
}

TEST_F(RenderTest, ZoomRectangleFillsTheWindow) {
    ASSERT_TRUE(init_quietly(1280, 720));
    Peer::hand_over(*receiver, gradient_picture(1280, 720));
    // The centre quarter of a 1280 × 720 picture, from (320, 180) to (960, 540), must fill the
    // whole output.
    receiver->set_zoom_rect(true, 320, 180, 640, 360);
    receiver->render();
    const Output out = read_output(renderer());
    expect_stretched(out, 320, 180, 640, 360, 1280, 720);

    // Whatever the window's size.
    SDL_SetWindowSize(Peer::window(*receiver), 333, 500);
    // At 333 × 500 the aspect ratio differs from the zoom rectangle's, yet it still stretches over
    // every output pixel.
    receiver->render();
    expect_stretched(read_output(renderer()), 320, 180, 640, 360, 1280, 720);
}

TEST_F(RenderTest, EmptyOrDisabledZoomShowsTheWholePicture) {
    ASSERT_TRUE(init_quietly(640, 360));
    Peer::hand_over(*receiver, gradient_picture(640, 360));
    // A zero width, then a negative height, then a disabled rectangle: each of the three falls
    // back to the whole picture.
    receiver->set_zoom_rect(true, 10, 10, 0, 100);
    receiver->render();
    expect_stretched(read_output(renderer()), 0, 0, 640, 360, 640, 360);

    receiver->set_zoom_rect(true, 10, 10, 100, -1);
    receiver->render();
    expect_stretched(read_output(renderer()), 0, 0, 640, 360, 640, 360);

    receiver->set_zoom_rect(false, 320, 180, 160, 90);
    receiver->render();
    expect_stretched(read_output(renderer()), 0, 0, 640, 360, 640, 360);
}

TEST_F(RenderTest, OnlyTheNewestHandedOverPictureReachesTheWindow) {
    ASSERT_TRUE(init_quietly(320, 240));
    // Two handovers before one render: only the second colour shows, with zero tolerance.
    Peer::hand_over(*receiver, solid_picture(320, 240, {255, 0, 0}));
    Peer::hand_over(*receiver, solid_picture(320, 240, {0, 0, 255}));
    receiver->render();
    EXPECT_TRUE(near(read_output(renderer()).at(100, 100), {0, 0, 255}, 0));
}

TEST_F(RenderTest, WithoutANewPictureTheLastOneIsDrawnAgainWithTheCurrentZoom) {
    ASSERT_TRUE(init_quietly(640, 360));
    Peer::hand_over(*receiver, gradient_picture(640, 360));
    // The second render gets no new picture and redraws the previous one through the zoom
    // rectangle set in between.
    receiver->render();
    receiver->set_zoom_rect(true, 320, 180, 320, 180);
    receiver->render();
    expect_stretched(read_output(renderer()), 320, 180, 320, 180, 640, 360);
}

// ---- pictures at the window's size -------------------------------------------------

TEST_F(RenderTest, WindowSmallerThanTheStreamGetsPicturesOfItsSizeCopiedOneToOne) {
    ASSERT_TRUE(init_quietly(640, 360));  // a 512 x 288 window
    // The first render records the window's size as the wanted picture size, since the window is
    // smaller than the 640 × 360 stream.
    receiver->render();
    ASSERT_EQ(Peer::wanted_size(*receiver), (talvek::PictureSize{512, 288}));

    const auto picture = talvek::testing::noise_picture(512, 288, 5);
    Peer::hand_over(*receiver, picture, {512, 288});
    receiver->render();
    const Output out = read_output(renderer());
    ASSERT_EQ(out.w, 512);
    // A picture of the window's own size reaches the output byte for byte.
    EXPECT_EQ(out.bytes, picture) << "not copied pixel for pixel";

    // A window larger than the stream gets the stream's own size.
    SDL_SetWindowSize(Peer::window(*receiver), 800, 500);
    receiver->render();
    EXPECT_EQ(Peer::wanted_size(*receiver), (talvek::PictureSize{640, 360}));
}

TEST_F(RenderTest, ZoomAsksForTheWholePictureAndSelectsTheSamePartMeanwhile) {
    ASSERT_TRUE(init_quietly(1280, 720));  // a 512 x 288 window
    receiver->render();
    Peer::hand_over(*receiver, gradient_picture(512, 288), {512, 288});
    receiver->render();

    receiver->set_zoom_rect(true, 320, 180, 640, 360);
    // Zooming asks for the full 1280 × 720 picture again; meanwhile the 512 × 288 picture is
    // scaled by 512 / 1280 = 0.4, so (320, 180, 640, 360) becomes (128, 72, 256, 144).
    receiver->render();
    EXPECT_EQ(Peer::wanted_size(*receiver), (talvek::PictureSize{1280, 720}));
    // Until the whole picture comes, the zoom rectangle is found in the
    // smaller one: the same centre quarter.
    expect_stretched(read_output(renderer()), 128, 72, 256, 144, 512, 288);

    Peer::hand_over(*receiver, gradient_picture(1280, 720));
    receiver->render();
    expect_stretched(read_output(renderer()), 320, 180, 640, 360, 1280, 720);
}

// ---- overlays ------------------------------------------------------------------

TEST_F(RenderTest, OverlayCallbackDrawsOverThePicture) {
    ASSERT_TRUE(init_quietly(320, 240));
    // The callback draws after the picture, so its 16 × 16 box covers the corner while pixels
    // outside the box keep the picture's colour.
    receiver->set_overlay_callback([](SDL_Renderer* r, int, int) {
        SDL_SetRenderDrawColor(r, 10, 20, 30, 255);
        const SDL_Rect box{0, 0, 16, 16};
        SDL_RenderFillRect(r, &box);
    });
    Peer::hand_over(*receiver, solid_picture(320, 240, {200, 100, 50}));
    receiver->render();
    Output out = read_output(renderer());
    EXPECT_TRUE(near(out.at(5, 5), {10, 20, 30}, 0)) << out.at(5, 5);
    EXPECT_TRUE(near(out.at(100, 100), {200, 100, 50}, 0)) << out.at(100, 100);

    // An empty callback removes the overlay.
    receiver->set_overlay_callback({});
    receiver->render();
    out = read_output(renderer());
    EXPECT_TRUE(near(out.at(5, 5), {200, 100, 50}, 0)) << out.at(5, 5);
}

TEST_F(RenderTest, StreamEndedOverlayAtHd) {
    testing::internal::CaptureStdout();
    // start output is captured and discarded; the picture is handed over and drawn before the
    // stream ends so that the ended overlay has a picture to darken.
    ASSERT_TRUE(receiver->start(7, "bob", 1280, 720, nullptr, VideoCodec::VP8));
    testing::internal::GetCapturedStdout();
    const Rgb picture{100, 150, 200};
    Peer::hand_over(*receiver, solid_picture(1280, 720, picture));
    receiver->render();

    testing::internal::CaptureStdout();
    receiver->mark_stream_ended();
    testing::internal::GetCapturedStdout();
    // Pictures are no longer uploaded once the stream has ended.
    Peer::hand_over(*receiver, solid_picture(1280, 720, {255, 0, 0}));
    int overlay_calls = 0;
    receiver->set_overlay_callback([&](SDL_Renderer*, int, int) { ++overlay_calls; });
    // The overlay callback still runs once after the stream ended.
    receiver->render();
    EXPECT_EQ(overlay_calls, 1);

    const Output out = read_output(renderer());
    ASSERT_EQ(out.w, 1280);
    ASSERT_EQ(out.h, 720);
    // The picture dimmed to 75/255 with integer division: 100, 150, 200 become 29, 44, 58.
    const Rgb dark{picture.r * 75 / 255, picture.g * 75 / 255, picture.b * 75 / 255};
    const Rgb white{255, 255, 255};
    const Rgb grey{200, 200, 200};
    auto expect_at = [&](int x, int y, Rgb want) {
        EXPECT_TRUE(near(out.at(x, y), want, 3))
            << "(" << x << ", " << y << ") " << out.at(x, y) << ", want " << want;
    };
    expect_at(10, 10, dark);
    expect_at(1279, 719, dark);
    // The frame's outer edge runs from (438, 318) to (841, 401), three pixels thick.
    expect_at(438, 318, white);
    expect_at(841, 401, white);
    expect_at(438, 360, white);
    expect_at(440, 360, white);
    expect_at(641, 320, white);
    expect_at(437, 318, dark);
    expect_at(842, 401, dark);
    expect_at(640, 317, dark);
    expect_at(640, 402, dark);
    expect_at(441, 360, dark);  // inside the box
    expect_at(838, 398, dark);
    // The grey square, 24 x 24 at (628, 348).
    expect_at(628, 348, grey);
    expect_at(651, 371, grey);
    expect_at(627, 348, dark);
    expect_at(652, 371, dark);
    expect_at(640, 347, dark);
    expect_at(640, 372, dark);

    // The renderer is left blending with the square's colour.
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer(), &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRenderDrawColor(renderer(), &r, &g, &b, &a);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(a, 255);
}

// ---- when nothing is drawn ------------------------------------------------------

TEST_F(RenderTest, NothingIsDrawnBeforeBringUpOrAfterStop) {
    int calls = 0;
    receiver->set_overlay_callback([&](SDL_Renderer*, int, int) { ++calls; });
    // Before bring-up, render does nothing, so the overlay is not called.
    receiver->render();
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(init_quietly(320, 240));
    receiver->render();
    // Once initialised, a render calls the overlay even without a picture.
    EXPECT_EQ(calls, 1);

    stop_logged();
    // After stop, further renders call nothing.
    receiver->render();
    receiver->render();
    EXPECT_EQ(calls, 1);
}

// ---- update() --------------------------------------------------------------------

TEST_F(RenderTest, UpdateWithoutSdlObjectsLogsAndDrawsNothing) {
    testing::internal::CaptureStdout();
    receiver->update();
    // update on a receiver never brought up prints one skip line, with uid 0 and each of the three
    // SDL pointers formatted as a null pointer.
    const std::string null_text = talvek::testing::pointer_text(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[RECV UPDATE] uid=0 SKIPPED: null SDL (window=" + null_text + ", renderer=" +
                  null_text + ", texture=" + null_text + ")\n");
}

TEST_F(RenderTest, UpdateIgnoresZoomAndOverlayCallback) {
    ASSERT_TRUE(init_quietly(640, 360));
    int calls = 0;
    receiver->set_overlay_callback([&](SDL_Renderer*, int, int) { ++calls; });
    receiver->set_zoom_rect(true, 320, 180, 320, 180);
    Peer::hand_over(*receiver, gradient_picture(640, 360));
    testing::internal::CaptureStdout();
    // A successful update prints nothing, leaves the overlay uncalled and draws the whole picture,
    // whatever the zoom rectangle.
    receiver->update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls, 0);
    expect_stretched(read_output(renderer()), 0, 0, 640, 360, 640, 360);
}

// ---- all the way ------------------------------------------------------------------

TEST_F(RenderTest, DecodedFrameReachesTheWindow) {
    talvek::testing::EncodedStream stream;
    // One VP8 frame at 320 × 240 is cut into datagrams under frame id 1 and fed in; the decode
    // thread runs freely here, and the test waits until the decoded picture is ready.
    ASSERT_TRUE(talvek::testing::encode_moving_picture(talvek::testing::Encoder::Vp8, 320, 240, 1, stream));
    ASSERT_TRUE(init_quietly(320, 240));  // fits: the window is 320 x 240 too
    std::vector<talvek::tools::Datagram> datagrams;
    ASSERT_TRUE(talvek::tools::cut_into_fragments(1, stream.packets[0].data(),
                                                  stream.packets[0].size(), {}, datagrams));
    for (const auto& d : datagrams) receiver->handle_fragment(d.data(), static_cast<int>(d.size()));

    ASSERT_TRUE(wait_until([&] { return Peer::frame_ready(*receiver); }));
    receiver->render();
    const Output out = read_output(renderer());
    ASSERT_EQ(out.w, 320);
    ASSERT_EQ(out.h, 240);
    // Lossy coding is why the comparison with the encoder's reference is by PSNR above 30 dB
    // rather than by equal bytes.
    EXPECT_GT(talvek::testing::psnr_bgr(out.bytes, talvek::testing::reference_bgra(stream, 0, 320, 240)),
              30.0);
}

// A still stream: once decoded, the picture is converted again for every
// new window size without another frame, and shows as the area average of
// the whole picture.
TEST_F(RenderTest, StillStreamIsShownAgainAtEveryNewWindowSize) {
    talvek::testing::EncodedStream stream;
    ASSERT_TRUE(
        talvek::testing::encode_moving_picture(talvek::testing::Encoder::Vp8, 1280, 720, 1, stream, true));
    ASSERT_TRUE(init_quietly(1280, 720));  // a 512 x 288 window
    std::vector<talvek::tools::Datagram> datagrams;
    ASSERT_TRUE(talvek::tools::cut_into_fragments(1, stream.packets[0].data(),
                                                  stream.packets[0].size(), {}, datagrams));
    for (const auto& d : datagrams) receiver->handle_fragment(d.data(), static_cast<int>(d.size()));
    const std::vector<uint8_t> whole = talvek::testing::reference_bgra(stream, 0, 1280, 720);

    for (const talvek::PictureSize size : {talvek::PictureSize{512, 288},
                                           talvek::PictureSize{320, 180},
                                           talvek::PictureSize{700, 394}}) {
        SDL_SetWindowSize(Peer::window(*receiver), size.width, size.height);
        // Each new window size is checked by rendering repeatedly until the output matches that
        // width and comes within 40 dB PSNR of the 1280 × 720 area average.
        receiver->render();  // asks for the new size
        ASSERT_TRUE(wait_until([&] {
            receiver->render();
            const Output out = read_output(renderer());
            const std::vector<double> ideal =
                talvek::testing::area_average(whole, 1280, 720, out.w, out.h);
            std::vector<uint8_t> rounded(ideal.size());
            for (size_t i = 0; i < ideal.size(); ++i) {
                // Adding 0.5 and truncating rounds each non-negative average to the nearest byte,
                // halves going up.
                rounded[i] = static_cast<uint8_t>(ideal[i] + 0.5);
            }
            return out.w == size.width && talvek::testing::psnr_bgr(out.bytes, rounded) > 40.0;
        })) << size.width << "x" << size.height;
    }
}

}  // namespace
