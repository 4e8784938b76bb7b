// The statistics panel as text and as rectangles: what each line says for a
// given stream, what it says where a number is missing, and where the
// glyphs' pixels land at each scale.

#include "player/stats_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "player/audio_bar.h"
#include "tests/support/renderer_output.h"

namespace talvek::client {

namespace {

// Every measurement is present here, and each one is chosen to exercise a case. The stream is
// twice the window in each direction. The picture matches the window. The lost frames sum to 5 (2
// + 3 + 0).
StatsPanelInput live_vp8_stream() {
    StatsPanelInput in;
    in.codec = "VP8";
    in.stream_width = 1920;
    in.stream_height = 1080;
    in.window_width = 960;
    in.window_height = 540;
    in.picture_width = 960;
    in.picture_height = 540;
    in.zoom = 1.0f;
    in.renderer = "opengl";
    in.accelerated = true;
    in.rates.received = 30.0;
    in.rates.decoded = 29.5;
    in.rates.shown = 29.0;
    in.rates.datagrams = 1500;
    in.rates.kilobits = 8000;
    in.totals.frames_timed_out = 2;
    in.totals.frames_overtaken = 3;
    in.totals.frames_evicted = 0;
    in.totals.decoder_errors = 1;
    in.totals.keyframe_requests = 4;
    // 260 ms appears in seconds with one decimal, as 0.3, and 3.26 ms below appears as 3.3: both
    // are rounded, not cut.
    in.ms_since_picture = 260;
    in.decode_ms = 3.26;
    in.draw_ms = 1.5;
    in.latency_ms = 42.0;
    in.kernel_drops = 7;
    return in;
}

TEST(StatsPanelLines, LiveStreamSaysWhatItIsDoing) {
    const std::vector<std::string> lines = stats_panel_lines(live_vp8_stream());
    // The whole panel is compared at once, so the order of the 11 lines is part of what is
    // checked. The renderer name keeps its case, while every other word is upper case.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "VP8 1920X1080  WINDOW 960X540",
                         "PICTURE 960X540  AREA DOWN, 1:1  ZOOM 1.00X",
                         "RENDERER opengl (ACCELERATED)",
                         "FRAMES/S IN 30.0  DECODED 29.5  SHOWN 29.0",
                         "LOST 5: LATE 2  OVERTAKEN 3  EVICTED 0",
                         "DECODER ERRORS 1  KEYFRAME REQUESTS 4",
                         "LAST NEW PICTURE 0.3 S AGO",
                         "DECODE 3.3 MS  DRAW 1.5 MS  (MEDIANS)",
                         "FIRST DATAGRAM TO SCREEN 42.0 MS",
                         "NETWORK 1500 DATAGRAMS/S  8000 KBIT/S",
                         "SOCKET DROPS 7",
                     }));
}

TEST(StatsPanelLines, MissingNumbersAreSaidToBeMissing) {
    StatsPanelInput in = live_vp8_stream();
    in.codec = "H.264";
    in.picture_width = 1920;  // stretched up, not converted down
    in.renderer = "software";
    in.accelerated = false;
    // -1 marks a number as unknown. Each such field gets its own wording in the expected lines:
    // "NONE YET", a dash, or "NOT REPORTED HERE".
    in.ms_since_picture = -1;
    in.decode_ms = -1;
    in.draw_ms = -1;
    in.latency_ms = -1;
    in.kernel_drops = -1;
    const std::vector<std::string> lines = stats_panel_lines(in);
    // Unknown numbers drop no line, so every index below points at the same line as in the live
    // stream.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].substr(0, 6), "H.264 ");
    // Together with the two checks below, this shows three picture-line variants. A picture below
    // the stream size gets "AREA DOWN". A picture that equals the window gets "1:1", and one that
    // differs gets "LINEAR".
    EXPECT_EQ(lines[1], "PICTURE 1920X540  LINEAR  ZOOM 1.00X");
    in.picture_width = 960;
    in.picture_height = 500;  // shrunk, then stretched to the window's height
    EXPECT_EQ(stats_panel_lines(in)[1], "PICTURE 960X500  AREA DOWN, LINEAR  ZOOM 1.00X");
    // The chained assignments make the stream, picture and window all 960 x 540.
    in.picture_width = in.stream_width = in.window_width;
    in.picture_height = in.stream_height = in.window_height;
    EXPECT_EQ(stats_panel_lines(in)[1], "PICTURE 960X540  1:1  ZOOM 1.00X");
    // `lines` still holds the output of the first call, so these checks see the software renderer
    // and unknown numbers, not the picture sizes set just above.
    EXPECT_EQ(lines[2], "RENDERER software (SOFTWARE)");
    EXPECT_EQ(lines[6], "LAST NEW PICTURE: NONE YET");
    EXPECT_EQ(lines[7], "DECODE -  DRAW -  (MEDIANS)");
    EXPECT_EQ(lines[8], "FIRST DATAGRAM TO SCREEN -");
    EXPECT_EQ(lines[10], "SOCKET DROPS: NOT REPORTED HERE");

    // Setting this adds a line right after the renderer line, making 12. The expected text keeps
    // only the part of the GPU name before its first space.
    in.replaced_emulated_gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const std::vector<std::string> replaced = stats_panel_lines(in);
    ASSERT_EQ(replaced.size(), 12u);
    EXPECT_EQ(replaced[2], "RENDERER software (SOFTWARE)");
    EXPECT_EQ(replaced[3], "IN PLACE OF EMULATED GPU llvmpipe");
}

TEST(StatsPanelLines, ScreenAudioLinesOnlyForAStreamWithSound) {
    StatsPanelInput in = live_vp8_stream();
    in.has_audio = true;
    in.audio_open = true;
    in.audio_queue_ms = 35;
    in.audio_concealed = 6;
    in.audio_trimmed = 2;
    in.audio_stretched = 40;
    std::vector<std::string> lines = stats_panel_lines(in);
    // Audio lines come after the 11 video lines. There are two when the device is open and one
    // when it is not. The trimmed count shows as "DROPPED" and the stretched count as "SPED UP".
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[11], "AUDIO QUEUE 35 MS  CONCEALED 6");
    EXPECT_EQ(lines[12], "AUDIO DELAY BOUND: DROPPED 2  SPED UP 40");
    in.audio_open = false;
    lines = stats_panel_lines(in);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[11], "AUDIO: NO DEVICE");
}

// The expected values agree with dots per inch over 96 rounded to the nearest whole number, at
// least 1. For example, 120 / 96 = 1.25 gives 1 and 144 / 96 = 1.5 gives 2. Zero and NaN fall back
// to 1.
TEST(StatsPanelScale, OneFontPixelPer96Dpi) {
    EXPECT_EQ(stats_panel_scale(96.0f), 1);
    EXPECT_EQ(stats_panel_scale(120.0f), 1);  // 125 %
    EXPECT_EQ(stats_panel_scale(144.0f), 2);  // 150 %
    EXPECT_EQ(stats_panel_scale(192.0f), 2);  // 200 %
    EXPECT_EQ(stats_panel_scale(288.0f), 3);
    EXPECT_EQ(stats_panel_scale(0.0f), 1) << "a display that would not say";
    EXPECT_EQ(stats_panel_scale(std::nanf("")), 1);
}

// The glyph "I": a bar of three on the top and bottom rows, one pixel
// in the middle column between them, each run one rectangle.
TEST(StatsPanelLayout, GlyphPixelsLandInTheirCellAtTheScale) {
    // The box expected below is one 6-pixel-wide cell and one 9-pixel-high row, times the scale,
    // plus the same border on every side.
    const StatsPanelLayout layout = stats_panel_layout({"I"}, 2, 640, 360);
    const int x0 = (STATS_MARGIN + STATS_PADDING) * 2;
    const int y0 = x0;
    // The top bar covers glyph columns 1 to 3. At scale 2 that is an offset of 2 and a width of 6.
    std::vector<SDL_Rect> want = {{x0 + 2, y0, 6, 2}};
    // Rows 1 to 5 are each their own 2 x 2 rectangle: runs are joined along a row, never down a
    // column.
    for (int row = 1; row <= 5; ++row) want.push_back({x0 + 4, y0 + row * 2, 2, 2});
    want.push_back({x0 + 2, y0 + 12, 6, 2});
    // The rectangles are compared in order, so they must come out row by row from the top.
    ASSERT_EQ(layout.pixels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(SDL_RectEquals(&layout.pixels[i], &want[i])) << "rectangle " << i;
    }
    const SDL_Rect box{16, 16, 6 * 2 + 16, 9 * 2 + 16};
    EXPECT_TRUE(SDL_RectEquals(&layout.box, &box));
}

TEST(StatsPanelLayout, DoubleScaleDoublesThePanel) {
    const std::vector<std::string> lines = stats_panel_lines(live_vp8_stream());
    const StatsPanelLayout one = stats_panel_layout(lines, 1, 1920, 1080);
    const StatsPanelLayout two = stats_panel_layout(lines, 2, 1920, 1080);
    EXPECT_EQ(two.box.x, 2 * one.box.x);
    EXPECT_EQ(two.box.w, 2 * one.box.w);
    EXPECT_EQ(two.box.h, 2 * one.box.h);
    // Scaling enlarges each run but adds none, so the count of rectangles stays the same.
    EXPECT_EQ(two.pixels.size(), one.pixels.size());
    // Every pixel inside the box.
    for (const SDL_Rect& r : two.pixels) {
        SDL_Rect inside;
        // The intersection equals r only when r lies wholly inside the box.
        ASSERT_TRUE(SDL_IntersectRect(&r, &two.box, &inside) && SDL_RectEquals(&inside, &r));
    }
}

TEST(StatsPanelLayout, SmallWindowCutsLinesAndColumnsOff) {
    const std::vector<std::string> lines = stats_panel_lines(live_vp8_stream());
    // A 120 x 60 window holds only part of the 11 lines. What does not fit is cut rather than
    // drawn past the box.
    const StatsPanelLayout layout = stats_panel_layout(lines, 1, 120, 60);
    ASSERT_GT(layout.box.w, 0);
    EXPECT_LE(layout.box.x + layout.box.w, 120 - STATS_MARGIN);
    EXPECT_LE(layout.box.y + layout.box.h, 60 - STATS_MARGIN);
    for (const SDL_Rect& r : layout.pixels) {
        EXPECT_LE(r.x + r.w, layout.box.x + layout.box.w);
        EXPECT_LE(r.y + r.h, layout.box.y + layout.box.h);
    }
    // In a 20 x 20 window the margins leave no room, so the box has zero width and nothing is
    // drawn.
    EXPECT_EQ(stats_panel_layout(lines, 1, 20, 20).pixels.size(), 0u) << "no room at all";
    EXPECT_EQ(stats_panel_layout(lines, 1, 20, 20).box.w, 0);
}

// Drawn by SDL's software renderer over a plain picture, with the audio
// bar after it as the loop draws them.
talvek::testing::RendererOutput draw_picture(bool panel, int w, int h) {
    // A 32-bit ARGB surface with SDL's software renderer lets the test draw with no window or GPU.
    // The unique_ptrs free both objects on every return.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888), &SDL_FreeSurface);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    // EXPECT_NE has already recorded the failure; returning here keeps the null pointer from being
    // used.
    if (!surface) return {};
    std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer(
        SDL_CreateSoftwareRenderer(surface.get()), &SDL_DestroyRenderer);
    EXPECT_NE(renderer, nullptr) << SDL_GetError();
    if (!renderer) return {};
    // The background's blue is 200. The render test counts the box as darkened once blue falls
    // below 100.
    SDL_SetRenderDrawColor(renderer.get(), 40, 120, 200, 255);
    SDL_RenderClear(renderer.get());
    if (panel) {
        render_stats_panel(renderer.get(),
                           stats_panel_layout(stats_panel_lines(live_vp8_stream()), 1, w, h));
    }
    render_audio_bar(renderer.get(), w, h, false, 0.5f, false);
    return talvek::testing::read_output(renderer.get());
}

TEST(StatsPanelRender, TextOverADarkenedBoxAndTheAudioBarUnchanged) {
    const auto without = draw_picture(false, 640, 360);
    const auto with = draw_picture(true, 640, 360);
    ASSERT_TRUE(without.read && with.read);
    const StatsPanelLayout layout =
        stats_panel_layout(stats_panel_lines(live_vp8_stream()), 1, 640, 360);
    ASSERT_FALSE(layout.pixels.empty());
    const SDL_Rect& first = layout.pixels.front();
    // The tolerance of 0 requires the text colour to be exactly 235 grey, not blended with the
    // box.
    EXPECT_TRUE(near(with.at(first.x, first.y), talvek::testing::Rgb{235, 235, 235}, 0))
        << with.at(first.x, first.y);
    // The box's corner darkens the picture; outside the box it is untouched.
    const talvek::testing::Rgb shade = with.at(layout.box.x, layout.box.y);
    EXPECT_LT(shade.b, 100);
    // This column lies just right of the box, where the picture must be untouched.
    const int outside = layout.box.x + layout.box.w;
    EXPECT_TRUE(near(with.at(outside, 100), without.at(outside, 100), 0));
    // The bottom band, where the bar is, byte for byte as without the panel.
    const size_t row_bytes = 640 * 4;
    // At 4 bytes per ARGB8888 pixel, the bar's band is taken to be the bottom 36 rows, from here
    // to the end of the buffer.
    const size_t band_start = (360 - 36) * row_bytes;
    const auto band = static_cast<std::ptrdiff_t>(band_start);
    EXPECT_TRUE(std::equal(with.bytes.begin() + band, with.bytes.end(), without.bytes.begin() + band));
}

}  // namespace

}  // namespace talvek::client
