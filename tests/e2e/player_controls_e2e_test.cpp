// The real player process under a private X server, worked with real keys
// and clicks (xdotool): fullscreen and back, and the audio-state datagrams
// its keys and the audio bar send to the host application. No video is
// needed; the window shows the stream size's blank picture with the bar.
//
// Fullscreen is a request to the window manager, so this program runs a
// minimal one (tools/x11/fullscreen_window_manager.h): it obeys
// _NET_WM_STATE_FULLSCREEN by covering the screen, and leaving fullscreen
// only drops the state; putting the window back is the player's job, which
// is what is under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/udp_socket.h"
#include "tests/e2e/program_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/host_datagrams.h"
#include "tests/support/udp_ports.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/x11/fullscreen_window_manager.h"
#include "tools/x11/x11_window.h"

// Last: Xlib's macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using talvek::testing::auds;
using talvek::testing::ChildProcess;
using talvek::tools::x11::FullscreenWindowManager;
using talvek::testing::received_datagrams;
using talvek::tools::x11::X11Display;

namespace {

const talvek::testing::ProgramUnderTest PLAYER("TALVEK_E2E_PLAYER", PLAYER_PATH);
constexpr int SCREEN_W = 1920;  // the harness's Xvfb screen
constexpr int SCREEN_H = 1080;

struct Geometry {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.w << "x" << g.h << " at (" << g.x << ", " << g.y << ")";
}

// One server and one window manager for the whole program; the manager goes
// first at exit.
std::unique_ptr<talvek::testing::XvfbServer> xvfb;
std::unique_ptr<FullscreenWindowManager> window_manager;

enum class Audio { Yes, No };

class PlayerControlsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xvfb) xvfb = std::make_unique<talvek::testing::XvfbServer>();
        if (xvfb->ok() && !window_manager) {
            window_manager = std::make_unique<FullscreenWindowManager>();
        }
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(window_manager && window_manager->ok()) << "no window manager";
        geometry_display = XOpenDisplay(nullptr);
        ASSERT_NE(geometry_display, nullptr);
        ASSERT_TRUE(host.bind(0));
    }

    void TearDown() override {
        if (geometry_display) XCloseDisplay(geometry_display);
    }

    // A 640 x 360 stream: its window is 640 x 360, centred on the screen.
    void start_player(Audio audio) {
        player_port = talvek::testing::free_udp_port();
        std::vector<std::string> argv = PLAYER.command(
            {"--port", std::to_string(player_port), "--parent-port",
             std::to_string(host.get_bound_port()), "--width", "640", "--height", "360",
             "--username", "Tester", "--audio-volume", "0.5"});
        if (audio == Audio::Yes) argv.push_back("--has-audio");
        player = std::make_unique<ChildProcess>(
            argv, PLAYER.env({"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}));
        ASSERT_TRUE(player->wait_for_output("[VideoPlayer] Listening on UDP port", 10s))
            << player->err();
        window = display.wait_for_window("Stream: Tester", 10s);
        ASSERT_NE(window, 0u) << player->err();
        ASSERT_TRUE(wait_for_geometry(Geometry{640, 360, 640, 360}, 5s))
            << "window is " << geometry();
        // SDL drops a click that comes within 10 ms of its window taking the
        // focus, as the click that gave it; a person is never that quick.
        ASSERT_TRUE(talvek::testing::wait_until(
            [&] {
                ::Window focus = 0;
                int revert = 0;
                XGetInputFocus(geometry_display, &focus, &revert);
                return focus == window;
            },
            5s, 10ms))
            << "the window never took the focus";
        std::this_thread::sleep_for(50ms);
    }

    void close_and_expect_clean_exit() {
        ASSERT_TRUE(display.request_close(window));
        EXPECT_EQ(player->wait(10s), 0) << player->err();
        // The receiver's teardown lines follow; they are its own business.
        EXPECT_NE(player->out().find("[VideoPlayer] Shutting down\n"), std::string::npos)
            << player->out();
    }

    // Runs xdotool with the given arguments, to its end.
    static void xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), "/usr/bin/xdotool");
        ChildProcess tool(words);
        ASSERT_EQ(tool.wait(10s), 0) << tool.err();
    }
    static void press_key(const std::string& key) { xdotool({"key", key}); }
    // Moves the pointer to (x, y) of the window (which shows the bar) and clicks.
    void click(int x, int y) {
        xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x),
                 std::to_string(y), "click", "1"});
    }

    Geometry geometry() {
        XWindowAttributes a;
        if (!XGetWindowAttributes(geometry_display, window, &a)) return {};
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(geometry_display, window, DefaultRootWindow(geometry_display), 0, 0,
                              &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    bool wait_for_geometry(const Geometry& want, std::chrono::milliseconds timeout) {
        return talvek::testing::wait_until([&] { return geometry() == want; }, timeout, 20ms);
    }

    X11Display display;
    ::Display* geometry_display = nullptr;
    talvek::UDPSocket host;
    std::unique_ptr<ChildProcess> player;
    unsigned short player_port = 0;
    unsigned long window = 0;
};

TEST_F(PlayerControlsEndToEnd, FEntersFullscreenAndFAgainRestoresPositionAndSize) {
    ASSERT_NO_FATAL_FAILURE(start_player(Audio::Yes));
    const Geometry windowed = geometry();

    press_key("f");
    EXPECT_TRUE(wait_for_geometry(Geometry{0, 0, SCREEN_W, SCREEN_H}, 5s))
        << "window is " << geometry();
    press_key("f");
    EXPECT_TRUE(wait_for_geometry(windowed, 5s)) << "window is " << geometry();

    // The same with F11 into fullscreen and Escape out of it.
    press_key("F11");
    EXPECT_TRUE(wait_for_geometry(Geometry{0, 0, SCREEN_W, SCREEN_H}, 5s))
        << "window is " << geometry();
    press_key("Escape");
    EXPECT_TRUE(wait_for_geometry(windowed, 5s)) << "window is " << geometry();

    EXPECT_TRUE(received_datagrams(host, 300ms, 1).empty())
        << "view keys send nothing to the host";
    close_and_expect_clean_exit();
}

TEST_F(PlayerControlsEndToEnd, BarsFullscreenButtonTogglesBothWays) {
    ASSERT_NO_FATAL_FAILURE(start_player(Audio::No));
    const Geometry windowed = geometry();
    click(640 - 20, 360 - 18);
    EXPECT_TRUE(wait_for_geometry(Geometry{0, 0, SCREEN_W, SCREEN_H}, 5s))
        << "window is " << geometry();
    click(SCREEN_W - 20, SCREEN_H - 18);
    EXPECT_TRUE(wait_for_geometry(windowed, 5s)) << "window is " << geometry();
    close_and_expect_clean_exit();
}

TEST_F(PlayerControlsEndToEnd, KeysAndBarClicksReportTheAudioStateToTheHost) {
    ASSERT_NO_FATAL_FAILURE(start_player(Audio::Yes));
    press_key("m");
    press_key("Up");
    press_key("Down");
    click(20, 360 - 18);        // the speaker: unmute
    click(48 + 75, 360 - 18);   // a quarter along the 300-pixel slider
    const float up = 0.5f + 0.05f;
    const float down = up - 0.05f;
    EXPECT_EQ(received_datagrams(host, 5s, 5),
              (std::vector<std::vector<uint8_t>>{auds(true, 0.5f), auds(true, up), auds(true, down),
                                                 auds(false, down), auds(false, 0.25f)}));

    // A drag from the slider past its end holds the volume at 1.
    xdotool({"mousemove", "--window", std::to_string(window), "198", std::to_string(360 - 18),
             "mousedown", "1"});
    xdotool({"mousemove", "--window", std::to_string(window), "600", "100", "mouseup", "1"});
    const auto drag = received_datagrams(host, 5s, 2);
    ASSERT_EQ(drag.size(), 2u);
    EXPECT_EQ(drag[0], auds(false, 0.5f));
    EXPECT_EQ(drag[1], auds(false, 1.0f));
    close_and_expect_clean_exit();
}

// The statistics panel's text is drawn in one light grey, opaque; the
// sender's test pattern has next to none of it in the window's top-left.
size_t panel_text_pixels(const talvek::tools::x11::Screenshot& shot) {
    size_t n = 0;
    for (int y = 0; y < std::min(shot.height, 200); ++y) {
        for (int x = 0; x < std::min(shot.width, 400); ++x) {
            const uint8_t* p = shot.pixel(x, y);
            if (p[0] == 235 && p[1] == 235 && p[2] == 235) ++n;
        }
    }
    return n;
}

TEST_F(PlayerControlsEndToEnd, IShowsTheStatisticsPanelOverALiveStreamAndIAgainHidesIt) {
    ASSERT_NO_FATAL_FAILURE(start_player(Audio::No));
    ChildProcess sender({SENDER_PATH, "player", "--port", std::to_string(player_port), "--width",
                         "640", "--height", "360", "--fps", "30", "--seconds", "30", "--quiet"});
    ASSERT_TRUE(sender.started());
    talvek::tools::x11::Screenshot shot;
    // The stream is live once the window shows more than the blank picture.
    ASSERT_TRUE(talvek::testing::wait_until(
        [&] {
            if (!display.capture(window, shot)) return false;
            const uint8_t* p = shot.pixel(shot.width / 2, shot.height / 2);
            return p[0] + p[1] + p[2] > 0;
        },
        10s, 50ms))
        << player->err();
    const size_t before = panel_text_pixels(shot);
    EXPECT_LT(before, 50u);

    press_key("i");
    size_t shown = 0;
    EXPECT_TRUE(talvek::testing::wait_until(
        [&] { return display.capture(window, shot) && (shown = panel_text_pixels(shot)) > 1000; },
        5s, 50ms))
        << shown << " pixels of panel text";
    press_key("i");
    size_t after = 0;
    EXPECT_TRUE(talvek::testing::wait_until(
        [&] { return display.capture(window, shot) && (after = panel_text_pixels(shot)) < 50; },
        5s, 50ms))
        << after << " pixels of panel text left";
    EXPECT_TRUE(received_datagrams(host, 300ms, 1).empty()) << "the key sends nothing to the host";
    close_and_expect_clean_exit();
}

TEST_F(PlayerControlsEndToEnd, SilentStreamIgnoresTheAudioKeys) {
    ASSERT_NO_FATAL_FAILURE(start_player(Audio::No));
    const Geometry windowed = geometry();
    press_key("m");
    press_key("Up");
    press_key("Down");
    click(20, 360 - 18);
    // Keys are handled in order: once F has taken effect, the others have too.
    press_key("f");
    EXPECT_TRUE(wait_for_geometry(Geometry{0, 0, SCREEN_W, SCREEN_H}, 5s))
        << "window is " << geometry();
    EXPECT_TRUE(received_datagrams(host, 300ms, 1).empty());
    press_key("f");
    EXPECT_TRUE(wait_for_geometry(windowed, 5s));
    close_and_expect_clean_exit();
}

}  // namespace
