// Text on a screen share as the user reads it: the real preview and player
// windows, fed the sender's static text picture, grabbed at several window
// sizes and scored in luma against the ideal for that size (an area
// downscale of the picture the program was sent; for player, of what a
// decoder makes of the very bytes it was sent). Bar: SSIM >= 0.99 and
// PSNR >= 33 dB with the bottom 40 rows left out, where player's audio bar
// may show, at every size from 1:1 to 4:1; a window resized after the last
// frame must show that frame at its new size within 0.5 s; a window larger
// than the stream must be filtered linearly, not blown up in blocks.
//
// Each grab waits for the picture: the window is grabbed until it reaches
// the PSNR bar or a deadline passes, and the last grab is scored. Under
// wine the 0.5 s is not held to: SDL's Direct3D 9 renderer resets its device
// on every resize, and wine's Direct3D over Xvfb's software OpenGL presents
// the first picture after a reset 0.2 to 1.7 s later, the window keeping its
// old content meanwhile, while player has the picture converted in a few ms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "common/udp_socket.h"
#include "tests/e2e/program_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_ports.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/legibility/picture_quality.h"
#include "tools/legibility/plane_scaler.h"
#include "tools/legibility/text_clip.h"
#include "tools/sender/clip_file.h"
#include "tools/sender/text_picture.h"
#include "tools/x11/x11_window.h"

using namespace std::chrono_literals;
using talvek::tools::legibility::LumaPlane;
using talvek::tools::legibility::Quality;
using talvek::testing::ChildProcess;
using talvek::tools::x11::Screenshot;
using talvek::tools::x11::X11Display;

namespace {

const talvek::testing::ProgramUnderTest PLAYER("TALVEK_E2E_PLAYER", PLAYER_PATH);
const talvek::testing::ProgramUnderTest PREVIEW("TALVEK_E2E_PREVIEW", PREVIEW_PATH);
const std::string SENDER = SENDER_PATH;

constexpr double MIN_SSIM = 0.99;
constexpr double MIN_PSNR = 33.0;
constexpr int LEFT_OUT_ROWS = 40;  // the player's audio bar
// The latest a resized window may show the last picture at its new size.
constexpr auto RESIZE_DEADLINE = 500ms;
// The latest a window may show a picture where how soon is not the point:
// under wine a resize costs a Direct3D device reset (above).
constexpr auto SHOWN_DEADLINE = 5s;
constexpr auto GRAB_POLL = 10ms;

using Clock = std::chrono::steady_clock;

struct Size {
    int width;
    int height;
};
// Window sizes from 1.5:1 to 4:1 for a 1920x1080 stream (the default
// window is 2:1).
constexpr Size RESIZED[] = {{1280, 720}, {700, 394}, {480, 270}};

std::unique_ptr<talvek::testing::XvfbServer> xvfb;

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The last "<ns> frame <id> <picture> ..." line of the sender's event log:
// the clip picture (1-based) on screen once the stream stops.
int last_picture_sent(const std::string& path) {
    std::ifstream in(path);
    int picture = 0;
    for (std::string line; std::getline(in, line);) {
        long long ns = 0;
        unsigned id = 0, number = 0;
        if (std::sscanf(line.c_str(), "%lld frame %u %u", &ns, &id, &number) == 3) {
            picture = static_cast<int>(number);
        }
    }
    return picture;
}

class LegibilityEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xvfb) xvfb = std::make_unique<talvek::testing::XvfbServer>();
    }
    void SetUp() override { ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start"; }
    void TearDown() override {
        if (program && window) {
            display.request_close(window);
            program->wait(10s);
        }
    }

    // The window at `size`, as a user's drag leaves it; false when it never
    // gets there (without a window manager nothing else decides its size).
    bool resize_to(Size size) {
        if (!display.resize(window, size.width, size.height)) return false;
        return talvek::testing::wait_until(
            [&] {
                int w = 0, h = 0;
                return display.window_size(window, w, h) && w == size.width && h == size.height;
            },
            2s, 5ms);
    }

    struct Grab {
        Screenshot shot;
        Clock::duration after{};  // from the `since` given, to the grab's end
        bool shown = false;       // it reached the PSNR bar
    };

    // Grabs the window until it shows `source` (B, G, R, A, the stream's
    // size) scaled to the grab's size to the PSNR bar, or until `deadline`
    // after `since`; returns the last grab. Only a cheap PSNR decides: the
    // caller scores the grab in full.
    Grab grab_when_shown(const std::vector<uint8_t>& source, Size stream, Clock::time_point since,
                         Clock::duration deadline) {
        const LumaPlane src =
            talvek::tools::legibility::luma_of_bgra(source.data(), stream.width, stream.height);
        LumaPlane reference;
        Grab grab;
        for (;;) {
            grab.shot = Screenshot{};
            EXPECT_TRUE(display.capture(window, grab.shot));
            grab.after = Clock::now() - since;
            if (grab.shot.width <= 0 || grab.shot.height <= 0) return grab;
            if (reference.width != grab.shot.width || reference.height != grab.shot.height) {
                reference = talvek::tools::legibility::ideal_scale(src, grab.shot.width, grab.shot.height);
            }
            const LumaPlane shown = talvek::tools::legibility::luma_of_bgra(
                grab.shot.bgra.data(), grab.shot.width, grab.shot.height);
            grab.shown = talvek::tools::legibility::psnr(shown, reference, LEFT_OUT_ROWS) >= MIN_PSNR;
            if (grab.shown || grab.after >= deadline) return grab;
            std::this_thread::sleep_for(GRAB_POLL);
        }
    }

    // The window once it shows `source`, waiting as long as SHOWN_DEADLINE.
    Screenshot grab(const std::vector<uint8_t>& source, Size stream) {
        return grab_when_shown(source, stream, Clock::now(), SHOWN_DEADLINE).shot;
    }

    static long long ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    // Scores a grab against `source` (B, G, R, A, the stream's size) scaled
    // to the grab's size, and keeps the grab for a look afterwards.
    Quality score(const Screenshot& shot, const std::vector<uint8_t>& source, Size stream,
                  const std::string& name, bool nearest = false) {
        const LumaPlane src =
            talvek::tools::legibility::luma_of_bgra(source.data(), stream.width, stream.height);
        const LumaPlane reference =
            nearest ? talvek::tools::legibility::nearest_scale(src, shot.width, shot.height)
                    : talvek::tools::legibility::ideal_scale(src, shot.width, shot.height);
        const Quality q = talvek::tools::legibility::measure(
            talvek::tools::legibility::luma_of_bgra(shot.bgra.data(), shot.width, shot.height), reference,
            LEFT_OUT_ROWS);
        const std::string path = ::testing::TempDir() + "legibility_" + name + ".ppm";
        shot.save_ppm(path);
        std::printf("[legibility] %s: %s window, SSIM %.4f, PSNR %.2f dB%s (grab: %s)\n",
                    name.c_str(), size_text(shot.width, shot.height).c_str(), q.ssim, q.psnr,
                    nearest ? " against a nearest-neighbour stretch" : "", path.c_str());
        return q;
    }

    static void expect_legible(const Quality& q, const std::string& what) {
        EXPECT_GE(q.ssim, MIN_SSIM) << what << ": luma SSIM against the area-scaled ideal";
        EXPECT_GE(q.psnr, MIN_PSNR) << what << ": luma PSNR (dB) against the area-scaled ideal";
    }

    X11Display display;
    unsigned short port = 0;
    std::unique_ptr<ChildProcess> program;
    unsigned long window = 0;
};

// ---------------------------------------------------------------- preview

class PreviewLegibility : public LegibilityEndToEnd {
protected:
    void SetUp() override {
        LegibilityEndToEnd::SetUp();
        // Under wine every recvfrom costs 24 to 200 us, and preview must read
        // a frame whole within 100 ms: a 1920x1080 frame is 5926 datagrams.
        if (PREVIEW.windows()) {
            GTEST_SKIP() << "wine limit: a 1920x1080 raw frame (5926 datagrams) is not read "
                            "whole within preview's 100 ms under wine";
        }
    }

    void start(Size stream_size) {
        stream = stream_size;
        source = talvek::tools::make_text_picture(stream.width, stream.height);
        port = talvek::testing::free_udp_port();
        program = std::make_unique<ChildProcess>(
            PREVIEW.command({"--port", std::to_string(port), "--width",
                             std::to_string(stream.width), "--height",
                             std::to_string(stream.height)}),
            PREVIEW.env({"SDL_VIDEODRIVER=x11"}));
        ASSERT_TRUE(program->wait_for_output("[Preview] Ready to receive frames", 10s))
            << program->err();
        window = display.wait_for_window("Stream Preview", 10s);
        ASSERT_NE(window, 0u);
    }

    // The static picture, `frames` of it at 10 a second; `during` runs
    // while they are sent.
    void stream_text(int frames, const std::function<void()>& during = {}) {
        ChildProcess sender({SENDER, "preview", "--port", std::to_string(port), "--picture", "text",
                             "--width", std::to_string(stream.width), "--height",
                             std::to_string(stream.height), "--fps", "10", "--frames",
                             std::to_string(frames)});
        if (during) during();
        ASSERT_EQ(sender.wait(60s), 0) << sender.err();
        // The last frame's datagrams are read and drawn.
        std::this_thread::sleep_for(300ms);
    }

    Size stream{};
    std::vector<uint8_t> source;
};

TEST_F(PreviewLegibility, DefaultHalfSizeWindowShowsTextAsSharpAsTheIdeal) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    ASSERT_NO_FATAL_FAILURE(stream_text(10));
    const Screenshot shot = grab(source, stream);
    EXPECT_EQ(size_text(shot.width, shot.height), "960x540");
    expect_legible(score(shot, source, stream, "preview_default"), "preview, 960x540 window");
}

TEST_F(PreviewLegibility, ResizedWhileStreamingShowsTextAsSharpAsTheIdeal) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    for (const Size size : RESIZED) {
        const std::string name = "preview_streaming_" + size_text(size.width, size.height);
        // Resized while frames arrive: the frames after it draw at the new size.
        ASSERT_NO_FATAL_FAILURE(stream_text(10, [&] {
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(resize_to(size)) << name;
        }));
        expect_legible(score(grab(source, stream), source, stream, name), name);
    }
}

TEST_F(PreviewLegibility, ResizedAfterTheLastFrameShowsItAtTheNewSizeInTime) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    ASSERT_NO_FATAL_FAILURE(stream_text(10));
    for (const Size size : {Size{700, 394}, Size{1280, 720}}) {
        const std::string name = "preview_stopped_" + size_text(size.width, size.height);
        const auto resized = Clock::now();
        ASSERT_TRUE(resize_to(size)) << name;
        const Grab shown = grab_when_shown(source, stream, resized, RESIZE_DEADLINE);
        EXPECT_LT(shown.after, RESIZE_DEADLINE) << name << ": not shown in time";
        expect_legible(score(shown.shot, source, stream, name),
                       name + ", grabbed " + std::to_string(ms(shown.after)) +
                           " ms after the resize with no new frame");
    }
}

TEST_F(PreviewLegibility, LargerWindowIsFilteredLinearlyNotInBlocks) {
    ASSERT_NO_FATAL_FAILURE(start({640, 360}));
    ASSERT_TRUE(resize_to({1280, 720}));
    ASSERT_NO_FATAL_FAILURE(stream_text(10));
    const Screenshot shot = grab(source, stream);
    const Quality linear = score(shot, source, stream, "preview_upscaled");
    const Quality blocks = score(shot, source, stream, "preview_upscaled", true);
    expect_legible(linear, "preview, 640x360 frames in a 1280x720 window, against a bilinear upscale");
    EXPECT_GT(linear.psnr, blocks.psnr) << "closer to a nearest-neighbour stretch than to a linear one";
}

// ----------------------------------------------------------------- player

// The clips, encoded once per size for the whole program: 1920x1080 at
// 8 Mbit/s, as a busy screen share sends text.
struct EncodedText {
    talvek::tools::legibility::TextClipSettings settings;
    std::vector<talvek::tools::EncodedFrame> frames;
    std::string path;
    std::map<int, std::vector<uint8_t>> decoded;  // by pictures decoded
};
std::map<std::string, EncodedText> clips;

class PlayerLegibility : public LegibilityEndToEnd {
protected:
    void start(Size stream_size) {
        const std::string key = size_text(stream_size.width, stream_size.height);
        clip = &clips[key];
        if (clip->frames.empty()) {
            clip->settings.width = stream_size.width;
            clip->settings.height = stream_size.height;
            clip->settings.pictures = 20;
            ASSERT_TRUE(talvek::tools::legibility::encode_text_clip(clip->settings, clip->frames));
            clip->path = ::testing::TempDir() + "legibility_text_" + key + ".clip";
            ASSERT_TRUE(talvek::tools::save_clip_file(clip->path, clip->frames));
        }
        stream = stream_size;
        port = talvek::testing::free_udp_port();
        host_port = talvek::testing::free_udp_port();
        // The sender answers keyframe requests as the host does: under wine a
        // resize stalls player's main loop in a Direct3D device reset long
        // enough for the socket to overflow, and a lost keyframe would
        // otherwise leave the window without a picture for good.
        program = std::make_unique<ChildProcess>(
            PLAYER.command({"--port", std::to_string(port), "--parent-port",
                            std::to_string(host_port), "--username", "Legible", "--width",
                            std::to_string(stream.width), "--height",
                            std::to_string(stream.height)}),
            PLAYER.env({"SDL_VIDEODRIVER=x11"}));
        ASSERT_TRUE(program->wait_for_output(
            "[VideoPlayer] Listening on UDP port " + std::to_string(port) + "\n", 15s))
            << program->out() << program->err();
        window = display.wait_for_window("Stream: Legible", 10s);
        ASSERT_NE(window, 0u);
    }

    // The clip once through at 10 frames a second; `during` runs meanwhile.
    // Returns the picture on screen afterwards: the clip decoded up to the
    // last frame sent (a keyframe request restarts the clip).
    const std::vector<uint8_t>* stream_text(const std::function<void()>& during = {}) {
        const std::string log = ::testing::TempDir() + "legibility_events_" +
                                std::to_string(port) + ".log";
        ChildProcess sender({SENDER, "player", "--port", std::to_string(port), "--clip", clip->path,
                             "--fps", "10", "--frames", std::to_string(clip->frames.size()),
                             "--listen-port", std::to_string(host_port), "--event-log", log});
        if (during) during();
        EXPECT_EQ(sender.wait(60s), 0) << sender.err();
        std::this_thread::sleep_for(300ms);
        const int shown = last_picture_sent(log);
        std::remove(log.c_str());
        if (shown <= 0) return nullptr;
        std::vector<uint8_t>& bgra = clip->decoded[shown];
        int w = 0, h = 0;
        if (bgra.empty() &&
            !talvek::tools::legibility::decode_picture(clip->settings.codec, clip->frames,
                                                static_cast<size_t>(shown), bgra, w, h)) {
            return nullptr;
        }
        return &bgra;
    }

    EncodedText* clip = nullptr;
    Size stream{};
    unsigned short host_port = 0;  // the sender's, where player sends keyframe requests
};

TEST_F(PlayerLegibility, DefaultWindowShowsTextAsSharpAsTheIdeal) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    const std::vector<uint8_t>* ideal = stream_text();
    ASSERT_NE(ideal, nullptr);
    const Screenshot shot = grab(*ideal, stream);
    // Half the 1920x1080 display: the window's default fit.
    EXPECT_EQ(size_text(shot.width, shot.height), "960x540");
    expect_legible(score(shot, *ideal, stream, "player_default"), "player, default window");
}

TEST_F(PlayerLegibility, ResizedWhileStreamingShowsTextAsSharpAsTheIdeal) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    for (const Size size : RESIZED) {
        const std::string name = "player_streaming_" + size_text(size.width, size.height);
        bool resized = false;
        const std::vector<uint8_t>* ideal = stream_text([&] {
            std::this_thread::sleep_for(500ms);
            resized = resize_to(size);
        });
        if (!resized && PLAYER.windows()) {
            GTEST_SKIP() << "wine limit: its X11 driver did not take the size set from outside";
        }
        ASSERT_TRUE(resized) << name;
        ASSERT_NE(ideal, nullptr);
        expect_legible(score(grab(*ideal, stream), *ideal, stream, name), name);
    }
}

TEST_F(PlayerLegibility, ResizedAfterTheLastFrameShowsItAtTheNewSizeInTime) {
    ASSERT_NO_FATAL_FAILURE(start({1920, 1080}));
    const std::vector<uint8_t>* ideal = stream_text();
    ASSERT_NE(ideal, nullptr);
    for (const Size size : {Size{700, 394}, Size{1280, 720}}) {
        const std::string name = "player_stopped_" + size_text(size.width, size.height);
        const auto resized = Clock::now();
        if (!resize_to(size) && PLAYER.windows()) {
            GTEST_SKIP() << "wine limit: its X11 driver did not take the size set from outside";
        }
        // Under wine, in time for its Direct3D device reset (see the top).
        const Clock::duration deadline = PLAYER.windows() ? SHOWN_DEADLINE : RESIZE_DEADLINE;
        const Grab shown = grab_when_shown(*ideal, stream, resized, deadline);
        std::printf("[legibility] %s: shown %lld ms after the resize (deadline %lld ms)\n",
                    name.c_str(), ms(shown.after), ms(deadline));
        EXPECT_LT(shown.after, deadline) << name << ": not shown in time";
        ASSERT_EQ(size_text(shown.shot.width, shown.shot.height),
                  size_text(size.width, size.height));
        expect_legible(score(shown.shot, *ideal, stream, name),
                       name + ", grabbed " + std::to_string(ms(shown.after)) +
                           " ms after the resize with no new frame");
    }
}

TEST_F(PlayerLegibility, LargerWindowIsFilteredLinearlyNotInBlocks) {
    ASSERT_NO_FATAL_FAILURE(start({640, 360}));
    int w = 0, h = 0;
    ASSERT_TRUE(display.window_size(window, w, h));
    EXPECT_EQ(size_text(w, h), "640x360");  // the stream's own size fits half the display
    const bool resized = resize_to({1280, 720});
    if (!resized && PLAYER.windows()) {
        GTEST_SKIP() << "wine limit: its X11 driver did not take the size set from outside";
    }
    ASSERT_TRUE(resized);
    const std::vector<uint8_t>* ideal = stream_text();
    ASSERT_NE(ideal, nullptr);
    const Screenshot shot = grab(*ideal, stream);
    const Quality linear = score(shot, *ideal, stream, "player_upscaled");
    const Quality blocks = score(shot, *ideal, stream, "player_upscaled", true);
    expect_legible(linear, "player, 640x360 stream in a 1280x720 window, against a bilinear upscale");
    EXPECT_GT(linear.psnr, blocks.psnr) << "closer to a nearest-neighbour stretch than to a linear one";
}

}  // namespace
