// The main loop's view and audio controls driven with synthetic SDL events
// on a real receiver window (SDL's dummy driver, software renderer): the
// audio-state datagrams the host application receives, fullscreen, zoom and
// pan as the window and the picture show them, and the audio bar's timing
// under a hand-moved clock.

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "client/video_receiver.h"
#include "common/udp_socket.h"
#include "player/player_loop.h"
#include "tests/support/gradient_picture.h"
#include "tests/support/host_datagrams.h"
#include "tests/support/receiver_peer.h"
#include "tests/support/renderer_output.h"

namespace talvek::client {

using talvek::UDPSocket;
using talvek::VideoCodec;
using talvek::testing::auds;
using talvek::testing::gradient_picture;
using talvek::testing::received_datagrams;
using talvek::testing::Rgb;
using Peer = talvek::client::VideoReceiverTestPeer;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// Tells start() whether the loop is made for a stream that carries audio.
enum class Audio { Yes, No };

constexpr int W = 1280;
constexpr int H = 720;
constexpr int BAR_Y = 702;  // the bar's centre line in a 1280 x 720 window
// The hand-moved clock's value when each loop is made; the bar's start-up display is timed from
// it.
constexpr uint32_t START_TICKS = 10000;

class PlayerControlsTest : public ::testing::Test {
protected:
    // The dummy driver lets a real window and software renderer exist without a display.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        receiver = std::make_unique<VideoReceiver>();
        ::testing::internal::CaptureStdout();
        // init_for_udp's stdout is captured and thrown away so it doesn't clutter the test output.
        const bool up = receiver->init_for_udp(W, H, VideoCodec::VP8);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(up);
        // The bar's and the zoom's numbers below are for a 1280 x 720 window.
        SDL_SetWindowSize(Peer::window(*receiver), W, H);
        // Both sockets take free ports; the player's goes in as the loop's own port and the host's
        // as parent_port, so every audio-state report lands on `host`.
        ASSERT_TRUE(player_socket.bind(0));
        ASSERT_TRUE(host.bind(0));
        args.port = player_socket.get_bound_port();
        args.parent_port = host.get_bound_port();
        args.has_audio = true;
        args.audio_volume = 0.5f;
    }

    // The loop is destroyed first because it was built on *receiver and takes its bar off the
    // receiver when it goes; SDL is shut down only after the window's owner is gone.
    void TearDown() override {
        loop.reset();
        ::testing::internal::CaptureStdout();
        receiver.reset();
        ::testing::internal::GetCapturedStdout();
        SDL_Quit();
    }

    // The clock lambda reads the fixture's `now`, so tests move time by changing that field;
    // has_audio is set here so one args value serves both kinds of stream.
    PlayerLoop& start(Audio audio = Audio::Yes) {
        args.has_audio = audio == Audio::Yes;
        loop = std::make_unique<PlayerLoop>(args, *receiver, player_socket, [this] { return now; });
        return *loop;
    }

    // Lets the start-up display period run out.
    void hide_bar() {
        // 5001 ms is one past the start-up display period; at exactly 5000 the bar is still shown.
        now += 5001;
        loop->auto_hide_overlay();
        ASSERT_FALSE(loop->overlay_visible());
    }

    // Collects whatever reached the host within 30 ms; datagrams are consumed, so each call sees
    // only what was sent since the last one.
    std::vector<Bytes> host_received() { return received_datagrams(host, 30ms); }

    // The gain the receiver actually plays at, read through the test peer; unlike chosen_volume it
    // drops to 0 while muted.
    float gain() const { return Peer::audio_volume(*receiver); }
    SDL_Window* window() const { return Peer::window(*receiver); }

    // Each event starts zeroed, so only the fields the loop reads need setting.
    static SDL_Event key(SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        return e;
    }
    // clicks defaults to 1; 2 marks the second press of a double-click, 3 the third of a triple
    // click.
    static SDL_Event button(uint32_t type, uint8_t which, int x, int y, uint8_t clicks = 1) {
        SDL_Event e{};
        e.type = type;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = clicks;
        return e;
    }
    static SDL_Event left_press(int x, int y, uint8_t clicks = 1) {
        return button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y, clicks);
    }
    static SDL_Event left_release(int x, int y) {
        return button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y);
    }
    static SDL_Event right_press(int x, int y) {
        return button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, x, y);
    }
    static SDL_Event right_release(int x, int y) {
        return button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, x, y);
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    // A wheel notch with the pointer at (x, y) of the window.
    SDL_Event wheel_at(int x, int y, int amount) {
        // A wheel event carries no position, so the pointer is moved to (x, y) first and the zoom
        // point is taken from the pointer.
        SDL_WarpMouseInWindow(window(), x, y);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = amount;
        return e;
    }

    void expect_window(int x, int y, int w, int h) {
        int gx = 0, gy = 0, gw = 0, gh = 0;
        SDL_GetWindowPosition(window(), &gx, &gy);
        SDL_GetWindowSize(window(), &gw, &gh);
        EXPECT_EQ(gx, x);
        EXPECT_EQ(gy, y);
        EXPECT_EQ(gw, w);
        EXPECT_EQ(gh, h);
    }
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the plain fullscreen bit, so both bits must be set
    // for this to be true; plain fullscreen alone does not pass.
    bool sdl_fullscreen() const {
        return (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    }

    // The colour the test gradient has at (x, y) in a W x H picture, to compare drawn pixels
    // against.
    static Rgb gradient_at(int x, int y) { return talvek::testing::gradient_at(x, y, W, H); }

    // Draws one picture through the receiver and reads the output pixel.
    Rgb drawn_at(int x, int y) {
        // Renders a fresh frame first, so the pixel reflects every event handled so far.
        receiver->render();
        return talvek::testing::read_output(Peer::renderer(*receiver)).at(x, y);
    }

    uint32_t now = START_TICKS;
    std::unique_ptr<VideoReceiver> receiver;
    UDPSocket player_socket;
    UDPSocket host;
    Args args;
    std::unique_ptr<PlayerLoop> loop;
};

// ---- keys and the host application -----------------------------------------

TEST_F(PlayerControlsTest, AudioKeysReportEveryChangeAndSetTheGain) {
    PlayerLoop& l = start();
    EXPECT_TRUE(host_received().empty()) << "nothing is sent at start-up";
    EXPECT_FLOAT_EQ(gain(), 0.5f);

    // The first m mutes: the gain drops to 0 and (muted, 0.5) is reported.
    l.on_event(key(SDLK_m));
    EXPECT_EQ(gain(), 0.0f);
    l.on_event(key(SDLK_UP));  // heard only once unmuted
    EXPECT_EQ(gain(), 0.0f);
    l.on_event(key(SDLK_m));
    EXPECT_FLOAT_EQ(gain(), 0.55f);
    l.on_event(key(SDLK_DOWN));
    EXPECT_FLOAT_EQ(gain(), 0.55f - 0.05f);

    // Four keys give four datagrams: the UP pressed while muted still raised the chosen volume 0.5
    // to 0.55 and reported it as muted, and the DOWN after unmuting brings it back to 0.5.
    EXPECT_EQ(host_received(), (std::vector<Bytes>{auds(true, 0.5f), auds(true, 0.5f + 0.05f),
                                                   auds(false, 0.5f + 0.05f),
                                                   auds(false, 0.5f + 0.05f - 0.05f)}));
}

// 0.98 + 0.05 is clamped to 1.0; a second UP at the top leaves 1.0 but still sends a report.
TEST_F(PlayerControlsTest, VolumeKeysStopAtTheEndsAndStillReport) {
    args.audio_volume = 0.98f;
    PlayerLoop& l = start();
    l.on_event(key(SDLK_UP));
    EXPECT_EQ(l.chosen_volume(), 1.0f);
    l.on_event(key(SDLK_UP));
    EXPECT_EQ(host_received(), (std::vector<Bytes>{auds(false, 1.0f), auds(false, 1.0f)}));

    // Only one loop is kept at a time, so the old one goes before the second start.
    loop.reset();
    args.audio_volume = 0.03f;
    PlayerLoop& l2 = start();
    // 0.03 - 0.05 is clamped to 0, which also silences the gain without muting.
    l2.on_event(key(SDLK_DOWN));
    EXPECT_EQ(l2.chosen_volume(), 0.0f);
    EXPECT_EQ(gain(), 0.0f);
    EXPECT_EQ(host_received(), (std::vector<Bytes>{auds(false, 0.0f)}));
}

// Each audio key brings a hidden bar back; r and a do not.
TEST_F(PlayerControlsTest, AudioKeysShowTheBarAgain) {
    PlayerLoop& l = start();
    for (SDL_Keycode k : {SDLK_m, SDLK_UP, SDLK_DOWN}) {
        hide_bar();
        l.on_event(key(k));
        EXPECT_TRUE(l.overlay_visible()) << SDL_GetKeyName(k);
    }
    hide_bar();
    l.on_event(key(SDLK_r));  // other keys are not activity
    l.on_event(key(SDLK_a));
    EXPECT_FALSE(l.overlay_visible());
}

// With has_audio false the audio keys change no volume, send nothing and don't show the bar, while
// F11 and Escape still switch fullscreen.
TEST_F(PlayerControlsTest, SilentStreamIgnoresAudioKeysButNotViewKeys) {
    PlayerLoop& l = start(Audio::No);
    hide_bar();
    for (SDL_Keycode k : {SDLK_m, SDLK_UP, SDLK_DOWN}) l.on_event(key(k));
    EXPECT_FALSE(l.is_muted());
    EXPECT_EQ(l.chosen_volume(), 0.5f);
    EXPECT_FLOAT_EQ(gain(), 0.5f);
    EXPECT_FALSE(l.overlay_visible());
    EXPECT_TRUE(host_received().empty());

    l.on_event(key(SDLK_F11));
    EXPECT_TRUE(l.view_state().fullscreen);
    l.on_event(key(SDLK_ESCAPE));
    EXPECT_FALSE(l.view_state().fullscreen);
}

// With parent_port 0 the local state still changes: DOWN takes 0.5 to 0.45, m mutes, and the press
// on the speaker at x 20 unmutes again.
TEST_F(PlayerControlsTest, WithoutParentPortTheVolumeChangesButNothingIsSent) {
    args.parent_port = 0;
    PlayerLoop& l = start();
    // Nothing is even tried: a send to port 0 would log a failure.
    ::testing::internal::CaptureStderr();
    l.on_event(key(SDLK_DOWN));
    l.on_event(key(SDLK_m));
    l.on_event(left_press(20, BAR_Y));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FLOAT_EQ(l.chosen_volume(), 0.45f);
    EXPECT_FALSE(l.is_muted());
    EXPECT_FLOAT_EQ(gain(), 0.45f);
    EXPECT_TRUE(host_received().empty());
}

// The event goes through SDL's queue, so this checks that run_pass polls and dispatches it.
TEST_F(PlayerControlsTest, QueuedKeyIsHandledByAPassOfTheLoop) {
    PlayerLoop& l = start();
    SDL_Event e = key(SDLK_m);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    l.run_pass();
    EXPECT_EQ(host_received(), (std::vector<Bytes>{auds(true, 0.5f)}));
}

// ---- clicks and drags on the bar ------------------------------------------

TEST_F(PlayerControlsTest, PressesAlongTheBandHitSpeakerGapAndSliderEdges) {
    // At y BAR_Y, columns up to 43 are the speaker, 44 to 47 a dead gap, and 48 to 348 the
    // 300-pixel slider. So 48 reports 0.0, 348 reports 1.0, and 349 sends nothing. The gap presses
    // and the releases send nothing either.
    PlayerLoop& l = start();
    l.on_event(left_press(43, BAR_Y));  // the speaker's last column
    EXPECT_TRUE(l.is_muted());
    for (int x = 44; x <= 47; ++x) l.on_event(left_press(x, BAR_Y));
    EXPECT_TRUE(l.is_muted());
    l.on_event(left_press(43, BAR_Y));
    EXPECT_FALSE(l.is_muted());
    l.on_event(left_press(48, BAR_Y));
    l.on_event(left_release(48, BAR_Y));
    l.on_event(left_press(348, BAR_Y));
    l.on_event(left_release(348, BAR_Y));
    l.on_event(left_press(349, BAR_Y));  // one past the slider's end
    l.on_event(left_release(349, BAR_Y));
    EXPECT_EQ(l.chosen_volume(), 1.0f);
    EXPECT_EQ(host_received(),
              (std::vector<Bytes>{auds(true, 0.5f), auds(false, 0.5f), auds(false, 0.0f),
                                  auds(false, 1.0f)}));
}

// 48 + 75 is a quarter of the 300-pixel slider, so 0.25; while muted it is stored and reported as
// muted, and the gain stays 0 until m unmutes.
TEST_F(PlayerControlsTest, SliderPressWhileMutedStoresTheVolumeAndStaysSilent) {
    args.audio_muted = true;
    PlayerLoop& l = start();
    EXPECT_EQ(gain(), 0.0f);
    l.on_event(left_press(48 + 75, BAR_Y));
    EXPECT_EQ(l.chosen_volume(), 0.25f);
    EXPECT_EQ(gain(), 0.0f);
    EXPECT_EQ(host_received(), (std::vector<Bytes>{auds(true, 0.25f)}));
    l.on_event(key(SDLK_m));
    EXPECT_EQ(gain(), 0.25f);
}

TEST_F(PlayerControlsTest, DragPastBothEndsHoldsTheVolumeAndReportsEveryMotion) {
    PlayerLoop& l = start();
    l.on_event(left_press(198, BAR_Y));
    EXPECT_TRUE(l.is_dragging_volume());
    l.on_event(motion(500, 100));  // past the end, far above the band
    l.on_event(motion(900, BAR_Y));
    l.on_event(motion(-30, 400));  // past the start
    l.on_event(motion(123, 10));
    l.on_event(left_release(5, 5));  // wherever the pointer is
    EXPECT_FALSE(l.is_dragging_volume());
    l.on_event(motion(300, BAR_Y));  // no longer dragging
    EXPECT_EQ(l.chosen_volume(), 0.25f);
    EXPECT_EQ(host_received(),
              (std::vector<Bytes>{auds(false, 0.5f), auds(false, 1.0f), auds(false, 1.0f),
                                  auds(false, 0.0f), auds(false, 0.25f)}));
}

// While the bar is hidden, band presses and even a double-click on the picture are ignored and
// don't bring the bar back.
TEST_F(PlayerControlsTest, PressesOnAHiddenBarDoNothing) {
    PlayerLoop& l = start();
    hide_bar();
    l.on_event(left_press(20, BAR_Y));
    l.on_event(left_press(198, BAR_Y));
    l.on_event(left_press(1250, BAR_Y));
    l.on_event(left_press(600, 300, 2));  // a double-click on the picture too
    EXPECT_FALSE(l.is_muted());
    EXPECT_FALSE(l.is_dragging_volume());
    EXPECT_FALSE(l.view_state().fullscreen);
    EXPECT_FALSE(l.overlay_visible()) << "a press is not activity";
    EXPECT_TRUE(host_received().empty());
}

// Only the press whose click count is 2 toggles fullscreen; the first and third presses of a
// triple click do not.
TEST_F(PlayerControlsTest, SecondPressOfADoubleClickOnThePictureTogglesFullscreen) {
    PlayerLoop& l = start();
    l.on_event(left_press(600, 300, 1));
    EXPECT_FALSE(l.view_state().fullscreen);
    l.on_event(left_press(600, 300, 2));
    EXPECT_TRUE(l.view_state().fullscreen);
    EXPECT_TRUE(sdl_fullscreen());
    l.on_event(left_press(600, 300, 3));  // a triple click's third press
    EXPECT_TRUE(l.view_state().fullscreen);

    // The window now has the display's size; the band moved with it.
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    // In fullscreen the band sits at h - 18 and swallows a double-click; h - 37 lies above it on
    // the picture, so that one leaves fullscreen.
    l.on_event(left_press(w / 2, h - 18, 2));  // a double-click inside the band
    EXPECT_TRUE(l.view_state().fullscreen);
    l.on_event(left_press(w / 2, h - 37, 2));
    EXPECT_FALSE(l.view_state().fullscreen);
}

// For a silent stream the speaker and slider do nothing, but the fullscreen button at the band's
// right end still works.
TEST_F(PlayerControlsTest, FullscreenButtonWorksForSilentStreams) {
    PlayerLoop& l = start(Audio::No);
    l.on_event(left_press(20, BAR_Y));
    l.on_event(left_press(198, BAR_Y));
    EXPECT_FALSE(l.is_muted());
    EXPECT_EQ(l.chosen_volume(), 0.5f);
    EXPECT_TRUE(host_received().empty());
    l.on_event(left_press(1240, BAR_Y));
    EXPECT_TRUE(l.view_state().fullscreen);
}

// ---- fullscreen -------------------------------------------------------------

TEST_F(PlayerControlsTest, FTwiceReturnsTheWindowToItsPositionAndSize) {
    // Both f and F11 fill the desktop display mode at (0, 0) and then put back the exact windowed
    // position and size.
    PlayerLoop& l = start();
    SDL_SetWindowPosition(window(), 123, 45);
    SDL_SetWindowSize(window(), 800, 450);
    for (SDL_Keycode k : {SDLK_f, SDLK_F11}) {
        SCOPED_TRACE(SDL_GetKeyName(k));
        l.on_event(key(k));
        EXPECT_TRUE(l.view_state().fullscreen);
        EXPECT_TRUE(sdl_fullscreen());
        SDL_DisplayMode mode{};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
        expect_window(0, 0, mode.w, mode.h);
        l.on_event(key(k));
        EXPECT_FALSE(l.view_state().fullscreen);
        EXPECT_FALSE(sdl_fullscreen());
        expect_window(123, 45, 800, 450);
    }
}

// Escape in a window neither moves nor resizes it; from fullscreen it restores the window, and a
// second Escape does nothing.
TEST_F(PlayerControlsTest, EscapeLeavesFullscreenAndDoesNothingInAWindow) {
    PlayerLoop& l = start();
    SDL_SetWindowPosition(window(), 70, 80);
    l.on_event(key(SDLK_ESCAPE));
    EXPECT_FALSE(l.view_state().fullscreen);
    EXPECT_FALSE(sdl_fullscreen());
    expect_window(70, 80, W, H);

    l.on_event(key(SDLK_f));
    l.on_event(key(SDLK_ESCAPE));
    EXPECT_FALSE(l.view_state().fullscreen);
    expect_window(70, 80, W, H);
    l.on_event(key(SDLK_ESCAPE));
    EXPECT_FALSE(l.view_state().fullscreen);
}

TEST_F(PlayerControlsTest, BarShowsTheLeaveIconInFullscreen) {
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    // Enter-icon: a vertical stroke at fx = W - 32; leave-icon: at fx + 4.
    const Rgb icon{200, 200, 200};
    // In a window the enter-icon's stroke is at W - 32 and nothing is drawn at W - 28.
    EXPECT_TRUE(near(drawn_at(W - 32, BAR_Y - 4), icon, 2));
    EXPECT_FALSE(near(drawn_at(W - 28, BAR_Y - 4), icon, 2));
    // The press at W - 20 hits the fullscreen button.
    l.on_event(left_press(W - 20, BAR_Y));
    ASSERT_TRUE(l.view_state().fullscreen);
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    // In fullscreen the band follows the new height and the leave-icon's stroke is at w - 28.
    EXPECT_TRUE(near(drawn_at(w - 28, h - 18 - 4), icon, 2));
    EXPECT_FALSE(near(drawn_at(w - 32, h - 18 - 4), icon, 2));
}

// A device lost under Direct3D 11 or 12 takes the texture with it; black
// over the old one stands for that here. The reset brings the last picture
// back, and an ended stream keeps its last picture under the overlay.
TEST_F(PlayerControlsTest, ADeviceResetShowsTheLastPictureAgain) {
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    hide_bar();
    const std::vector<uint8_t> black(static_cast<size_t>(W) * H * 4, 0);
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;

    EXPECT_TRUE(near(drawn_at(640, 360), gradient_at(640, 360), 3));
    // Overwriting the texture with black makes the lost texture visible in the next render.
    ASSERT_EQ(SDL_UpdateTexture(Peer::texture(*receiver), nullptr, black.data(), W * 4), 0);
    EXPECT_TRUE(near(drawn_at(640, 360), Rgb{0, 0, 0}, 0));
    // On SDL_RENDER_DEVICE_RESET the loop has the receiver upload its last picture again, bringing
    // back the gradient.
    l.on_event(reset);
    EXPECT_TRUE(near(drawn_at(640, 360), gradient_at(640, 360), 3));

    receiver->mark_stream_ended();
    const Rgb ended = drawn_at(100, 100);
    ASSERT_FALSE(near(ended, Rgb{0, 0, 0}, 2));
    ASSERT_EQ(SDL_UpdateTexture(Peer::texture(*receiver), nullptr, black.data(), W * 4), 0);
    EXPECT_TRUE(near(drawn_at(100, 100), Rgb{0, 0, 0}, 0));
    l.on_event(reset);
    // For an ended stream the very pixel drawn before the loss, overlay included, comes back with
    // no tolerance.
    EXPECT_TRUE(near(drawn_at(100, 100), ended, 0));
}

// ---- zoom and pan -------------------------------------------------------------

TEST_F(PlayerControlsTest, WheelZoomsAtThePointerAndRResetsTheWholePicture) {
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    hide_bar();  // keep the bar out of the corner pixels
    EXPECT_TRUE(near(drawn_at(0, 0), gradient_at(0, 0), 3));

    l.on_event(wheel_at(320, 180, 1));
    // At zoom 1.25 a fraction 1 / 1.25 = 0.8 is visible. Keeping the pointer's fraction 0.25 in
    // place puts the left edge at 0.25 - 0.25 × 0.8 = 0.05, so the centre is 0.05 + 0.4 = 0.45 on
    // both axes.
    EXPECT_FLOAT_EQ(l.view_state().zoom.zoom, 1.25f);
    EXPECT_FLOAT_EQ(l.view_state().zoom.center_x, 0.45f);
    EXPECT_FLOAT_EQ(l.view_state().zoom.center_y, 0.45f);
    // The receiver shows a 1024 x 576 part from about (64, 36): the
    // point under the pointer stays put, the corners move in.
    EXPECT_TRUE(near(drawn_at(320, 180), gradient_at(320, 180), 3));
    EXPECT_TRUE(near(drawn_at(0, 0), gradient_at(64, 36), 3)) << drawn_at(0, 0);
    EXPECT_TRUE(near(drawn_at(W - 1, H - 1), gradient_at(64 + 1023, 36 + 575), 3));

    // R puts zoom back to 1 and the centre at 0.5, showing the whole picture again.
    l.on_event(key(SDLK_r));
    EXPECT_EQ(l.view_state().zoom.zoom, 1.0f);
    EXPECT_EQ(l.view_state().zoom.center_x, 0.5f);
    EXPECT_TRUE(near(drawn_at(0, 0), gradient_at(0, 0), 3));
}

// The receiver's zoom rectangle is set directly while the loop's zoom is still 1, and R still
// turns it off.
TEST_F(PlayerControlsTest, RAtZoomOneStillSwitchesTheZoomRectangleOff) {
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    hide_bar();
    receiver->set_zoom_rect(true, 320, 180, 640, 360);
    EXPECT_TRUE(near(drawn_at(0, 0), gradient_at(320, 180), 3));
    l.on_event(key(SDLK_r));
    EXPECT_TRUE(near(drawn_at(0, 0), gradient_at(0, 0), 3));
}

// Each notch multiplies by 1.25. Ten give about 9.31 and the eleventh about 11.6, which is clamped
// to 10. Zooming near the lower right pulls the centre right of 0.5. Eleven notches back reach the
// lower limit of 1, where the centre returns to 0.5.
TEST_F(PlayerControlsTest, ElevenNotchesReachTenAndNotchingBackRecentres) {
    PlayerLoop& l = start();
    for (int i = 0; i < 11; ++i) l.on_event(wheel_at(1000, 600, 1));
    EXPECT_EQ(l.view_state().zoom.zoom, 10.0f);
    EXPECT_GT(l.view_state().zoom.center_x, 0.5f);
    for (int i = 0; i < 11; ++i) l.on_event(wheel_at(100, 100, -1));
    EXPECT_EQ(l.view_state().zoom.zoom, 1.0f);
    EXPECT_EQ(l.view_state().zoom.center_x, 0.5f);
    EXPECT_EQ(l.view_state().zoom.center_y, 0.5f);
}

TEST_F(PlayerControlsTest, RightDragPansTheZoomedViewUntilReleased) {
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    hide_bar();
    l.on_event(wheel_at(640, 360, 1));
    l.on_event(wheel_at(640, 360, 1));  // zoom 1.5625, still centred
    ASSERT_FLOAT_EQ(l.view_state().zoom.center_x, 0.5f);

    // The right press starts a pan only because the zoom is already above 1.
    l.on_event(right_press(640, 360));
    EXPECT_TRUE(l.view_state().panning);
    l.on_event(motion(740, 310));  // right and up: the view moves left and down
    // Panning moves the centre against the pointer, in picture fractions divided by the zoom: dx =
    // 100 gives 0.5 - (100 / 1280) / 1.5625, and dy = -50 gives 0.5 + (50 / 720) / 1.5625.
    EXPECT_FLOAT_EQ(l.view_state().zoom.center_x, 0.5f - (100.0f / 1280.0f) / 1.5625f);
    EXPECT_FLOAT_EQ(l.view_state().zoom.center_y, 0.5f + (50.0f / 720.0f) / 1.5625f);
    EXPECT_EQ(l.view_state().pan_last_x, 740);
    EXPECT_EQ(l.view_state().pan_last_y, 310);
    // The picture follows the pointer: what was at the press point is now
    // under the pointer's new position.
    const ZoomRect shown = zoom_rect_for(l.view_state().zoom, W, H);
    EXPECT_TRUE(near(drawn_at(740, 310),
                     gradient_at(shown.x + 740 * shown.w / W, shown.y + 310 * shown.h / H), 3));
    EXPECT_TRUE(near(drawn_at(740, 310), gradient_at(640, 360), 4)) << drawn_at(740, 310);

    l.on_event(right_release(740, 310));
    EXPECT_FALSE(l.view_state().panning);
    const ZoomView before = l.view_state().zoom;
    l.on_event(motion(100, 100));
    EXPECT_EQ(l.view_state().zoom.center_x, before.center_x);
    EXPECT_EQ(l.view_state().zoom.center_y, before.center_y);
}

// Whether a pan starts is decided at the press, so zooming in while the button is held still pans
// nothing.
TEST_F(PlayerControlsTest, RightPressAtZoomOneStartsNoPanEvenIfTheWheelZoomsWhileHeld) {
    PlayerLoop& l = start();
    l.on_event(right_press(640, 360));
    EXPECT_FALSE(l.view_state().panning);
    l.on_event(wheel_at(640, 360, 1));
    ASSERT_GT(l.view_state().zoom.zoom, 1.0f);
    l.on_event(motion(900, 500));
    EXPECT_FALSE(l.view_state().panning);
    EXPECT_EQ(l.view_state().zoom.center_x, 0.5f);
    EXPECT_EQ(l.view_state().zoom.center_y, 0.5f);
}

// ---- the bar's visibility -----------------------------------------------------

TEST_F(PlayerControlsTest, BarShowsFiveSecondsAfterStartUpThenTwoAfterEachMovement) {
    // The bar darkens the band for 5000 ms after start-up; at 5001 it is hidden. After a motion it
    // stays 2000 ms more and hides at 2001.
    PlayerLoop& l = start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    const Rgb picture = gradient_at(600, BAR_Y);
    EXPECT_FALSE(near(drawn_at(600, BAR_Y), picture, 3)) << "the bar darkens the band";

    now = START_TICKS + 5000;
    l.auto_hide_overlay();
    EXPECT_TRUE(l.overlay_visible());
    now = START_TICKS + 5001;
    l.run_pass();  // the pass hides it after drawing
    EXPECT_FALSE(l.overlay_visible());
    EXPECT_TRUE(near(drawn_at(600, BAR_Y), picture, 3));

    l.on_event(motion(10, 10));
    EXPECT_TRUE(l.overlay_visible());
    now += 2000;
    l.auto_hide_overlay();
    EXPECT_TRUE(l.overlay_visible());
    now += 1;
    l.auto_hide_overlay();
    EXPECT_FALSE(l.overlay_visible());
}

// A held slider press keeps the bar for ten minutes of clock. The start-up period is long past, so
// the first check after release hides it at once.
TEST_F(PlayerControlsTest, HeldSliderPressKeepsTheBarShownUntilRelease) {
    PlayerLoop& l = start();
    l.on_event(left_press(198, BAR_Y));
    for (int i = 0; i < 10; ++i) {
        now += 60000;
        l.auto_hide_overlay();
    }
    EXPECT_TRUE(l.overlay_visible());
    l.on_event(left_release(198, BAR_Y));
    l.auto_hide_overlay();
    EXPECT_FALSE(l.overlay_visible());
}

// Wheel notches and right-button presses don't count as activity, so the hidden bar stays hidden.
TEST_F(PlayerControlsTest, WheelAndClicksAreNotActivity) {
    PlayerLoop& l = start();
    hide_bar();
    l.on_event(wheel_at(300, 300, 1));
    l.on_event(right_press(300, 300));
    l.on_event(right_release(300, 300));
    EXPECT_FALSE(l.overlay_visible());
}

// With audio_muted set the speaker is drawn in red tones at x 14 and x 22 of the band.
TEST_F(PlayerControlsTest, MutedBarDrawsARedSpeakerOverThePicture) {
    args.audio_muted = true;
    start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    EXPECT_TRUE(near(drawn_at(14, BAR_Y), Rgb{200, 60, 60}, 2)) << drawn_at(14, BAR_Y);
    EXPECT_TRUE(near(drawn_at(22, BAR_Y), Rgb{255, 80, 80}, 2)) << drawn_at(22, BAR_Y);
}

// Destroying the loop removes its bar from the receiver, so the band shows the plain picture
// again.
TEST_F(PlayerControlsTest, DestroyedLoopTakesItsBarOffTheReceiver) {
    start();
    Peer::hand_over(*receiver, gradient_picture(W, H));
    const Rgb picture = gradient_at(600, BAR_Y);
    EXPECT_FALSE(near(drawn_at(600, BAR_Y), picture, 3));
    loop.reset();
    EXPECT_TRUE(near(drawn_at(600, BAR_Y), picture, 3));
}

}  // namespace

}  // namespace talvek::client
