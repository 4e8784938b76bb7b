// Where a left press lands on the audio bar, what the slider reads under the
// pointer, the volume keys' steps, and when the bar shows and hides.

#include "player/audio_bar_input.h"

#include <gtest/gtest.h>

#include <limits>

#include "player/overlay_visibility.h"

namespace talvek::client {

namespace {

enum class Audio { Yes, No };

// Hit-tests a 1280 x 720 window, turning the Audio choice into the has-audio flag.
BarTarget press_1280x720(int x, int y, Audio audio = Audio::Yes) {
    return audio_bar_target(x, y, 1280, 720, audio == Audio::Yes);
}

// ---- hit areas --------------------------------------------------------------

TEST(AudioBarHit, SpeakerGapSliderAndPastTheSliderAlongTheBand) {
    // Row 702 is the band's centre (684 + 18). Along it the columns run: mute 0..43, a dead gap
    // 44..47, the slider 48..348 inclusive (48 + slider length 300), nothing again, then
    // fullscreen over the last 40 columns from 1240.
    const int y = 702;
    EXPECT_EQ(press_1280x720(0, y), BarTarget::Mute);
    EXPECT_EQ(press_1280x720(43, y), BarTarget::Mute);
    for (int x = 44; x <= 47; ++x) EXPECT_EQ(press_1280x720(x, y), BarTarget::Nothing) << x;
    EXPECT_EQ(press_1280x720(48, y), BarTarget::Slider);
    EXPECT_EQ(press_1280x720(348, y), BarTarget::Slider);  // 48 + L, inclusive
    EXPECT_EQ(press_1280x720(349, y), BarTarget::Nothing);
    EXPECT_EQ(press_1280x720(1239, y), BarTarget::Nothing);
    EXPECT_EQ(press_1280x720(1240, y), BarTarget::Fullscreen);
    EXPECT_EQ(press_1280x720(1279, y), BarTarget::Fullscreen);
}

// 720 - 36 = 684 is the first band row; any row above it hits the picture, at either end of the
// band.
TEST(AudioBarHit, BandStartsAt36PixelsFromTheBottom) {
    EXPECT_EQ(press_1280x720(20, 683), BarTarget::Picture);
    EXPECT_EQ(press_1280x720(20, 684), BarTarget::Mute);
    EXPECT_EQ(press_1280x720(20, 719), BarTarget::Mute);
    EXPECT_EQ(press_1280x720(1250, 683), BarTarget::Picture);
    EXPECT_EQ(press_1280x720(1250, 684), BarTarget::Fullscreen);
}

TEST(AudioBarHit, FullscreenAreaWinsWhereANarrowWindowsSliderReachesIt) {
    // 300 wide: L = 230, slider to x 278, fullscreen area from x 260.
    EXPECT_EQ(audio_bar_target(259, 290, 300, 300, true), BarTarget::Slider);
    EXPECT_EQ(audio_bar_target(260, 290, 300, 300, true), BarTarget::Fullscreen);
    EXPECT_EQ(audio_bar_target(278, 290, 300, 300, true), BarTarget::Fullscreen);
    // 100 wide: the fullscreen area starts at 60, inside the 40-pixel slider.
    EXPECT_EQ(audio_bar_target(59, 90, 100, 100, true), BarTarget::Slider);
    // 100 wide: the slider runs from 48 to 88 and the fullscreen area starts at 100 - 40 = 60.
    EXPECT_EQ(audio_bar_target(60, 90, 100, 100, true), BarTarget::Fullscreen);
    EXPECT_EQ(audio_bar_target(10, 90, 100, 100, true), BarTarget::Mute);
}

// Without audio, the mute and slider areas report Nothing rather than Picture, while rows above
// the band still report Picture.
TEST(AudioBarHit, SilentStreamKeepsOnlyTheFullscreenButton) {
    EXPECT_EQ(press_1280x720(20, 702, Audio::No), BarTarget::Nothing);
    EXPECT_EQ(press_1280x720(200, 702, Audio::No), BarTarget::Nothing);
    EXPECT_EQ(press_1280x720(1250, 702, Audio::No), BarTarget::Fullscreen);
    EXPECT_EQ(press_1280x720(200, 300, Audio::No), BarTarget::Picture);
}

// Each edge sits at the limit of int. With INT_MIN as width and height, neither height - 36 nor
// width - 40 can be formed in int, yet the press still lands in the fullscreen area.
TEST(AudioBarHit, ExtremeCoordinatesDoNotOverflowTheEdges) {
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    EXPECT_EQ(audio_bar_target(10, lo, 1280, 720, true), BarTarget::Picture);
    EXPECT_EQ(audio_bar_target(hi, 700, 1280, 720, true), BarTarget::Fullscreen);
    EXPECT_EQ(audio_bar_target(lo, 700, 1280, 720, true), BarTarget::Mute);
    EXPECT_EQ(audio_bar_target(10, 10, lo, lo, true), BarTarget::Fullscreen);
}

// ---- the slider ---------------------------------------------------------------

TEST(SliderVolume, EndsGiveZeroAndOneAndDragsPastThemHold) {
    // For a 1280 window the volume is (x - 48) / 300, clamped to 0..1. So 198 gives 150 / 300 =
    // 0.5 and 108 gives 60 / 300, which is only near 0.2 in float. Presses outside the slider,
    // even at INT_MIN or INT_MAX, clamp to the ends.
    EXPECT_EQ(slider_volume_at(48, 1280), 0.0f);
    EXPECT_EQ(slider_volume_at(348, 1280), 1.0f);
    EXPECT_EQ(slider_volume_at(198, 1280), 0.5f);
    EXPECT_FLOAT_EQ(slider_volume_at(108, 1280), 0.2f);
    EXPECT_EQ(slider_volume_at(47, 1280), 0.0f);
    EXPECT_EQ(slider_volume_at(-5000, 1280), 0.0f);
    EXPECT_EQ(slider_volume_at(349, 1280), 1.0f);
    EXPECT_EQ(slider_volume_at(std::numeric_limits<int>::max(), 1280), 1.0f);
    EXPECT_EQ(slider_volume_at(std::numeric_limits<int>::min(), 1280), 0.0f);
    // A 100-wide window's 40-pixel slider.
    EXPECT_EQ(slider_volume_at(68, 100), 0.5f);
    EXPECT_EQ(slider_volume_at(88, 100), 1.0f);
}

TEST(VolumeKeys, StepsOfFiveHundredthsStopAtTheEnds) {
    EXPECT_EQ(volume_up(0.98f), 1.0f);
    EXPECT_EQ(volume_up(1.0f), 1.0f);
    EXPECT_EQ(volume_down(0.03f), 0.0f);
    EXPECT_EQ(volume_down(0.0f), 0.0f);
    EXPECT_EQ(volume_up(0.5f), 0.5f + 0.05f);
    EXPECT_EQ(volume_down(0.5f), 0.5f - 0.05f);
}

// ---- visibility ---------------------------------------------------------------

TEST(OverlayVisibility, StartUpShowsTheStripForFiveSeconds) {
    // Nothing shows until start_display_period. That call stamps 3000 ms ahead (1000 becomes
    // 4000), and auto_hide hides only once more than 2000 ms have passed since the stamp. So the
    // strip stays through 6000 and goes at 6001, five seconds in all.
    OverlayVisibility o;
    EXPECT_FALSE(o.visible);
    start_display_period(o, 1000);
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 1000);
    auto_hide(o, false, 3000);  // the stamp is still ahead: not elapsed
    auto_hide(o, false, 6000);  // exactly 2000 past the stamp
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 6001);
    EXPECT_FALSE(o.visible);
}

TEST(OverlayVisibility, ActivityShowsItForTwoMoreSeconds) {
    OverlayVisibility o;
    // Activity stamps the current time, so the strip lasts 2000 ms from it; further activity shows
    // it again.
    note_activity(o, 50000);
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 52000);
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 52001);
    EXPECT_FALSE(o.visible);
    note_activity(o, 60000);
    EXPECT_TRUE(o.visible);
}

TEST(OverlayVisibility, VolumeDragKeepsItShownForever) {
    OverlayVisibility o;
    // While the drag flag is set, no amount of elapsed time hides the strip. The first call
    // without it compares against the old stamp at 0.
    note_activity(o, 0);
    auto_hide(o, true, 100000);
    auto_hide(o, true, 0x7FFFFFFF);
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 100000);  // released
    EXPECT_FALSE(o.visible);
}

TEST(OverlayVisibility, TickCounterWrapDoesNotHideOrHoldTheStrip) {
    OverlayVisibility o;
    // 0xFFFFF800 is 2^32 - 2048. Adding 3000 gives a stamp of 952, and the strip must still show
    // at 0xFFFFFFFF and 0x100, so elapsed time counts modulo 2^32. 0xFFFFF800 + 5001 wraps to
    // 2953, which is 2001 past 952.
    start_display_period(o, 0xFFFFF800u);  // the stamp, +3000, wraps to 952
    auto_hide(o, false, 0xFFFFFFFFu);
    auto_hide(o, false, 0x00000100u);
    EXPECT_TRUE(o.visible);
    auto_hide(o, false, 0xFFFFF800u + 5001u);
    EXPECT_FALSE(o.visible);

    // The stamp is 2^32 - 256 and the later time is 1792. Compared as raw values the later time
    // looks earlier, yet the strip must hide.
    note_activity(o, 0xFFFFFF00u);
    auto_hide(o, false, 0x00000700u);  // 2048 ms later, across the wrap
    EXPECT_FALSE(o.visible);
}

}  // namespace

}  // namespace talvek::client
