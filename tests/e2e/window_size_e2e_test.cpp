// The size, in screen pixels, of the window each program opens: player fits
// the stream into half the 1920x1080 screen keeping its shape, preview opens
// at half the stream's size.
//
// Against the Windows programs scripts/windows_e2e.sh runs this in a wine
// prefix at 144 DPI (150 % scaling). On Windows, a program that does not
// declare itself DPI-aware gets a 96-DPI view there: a 1280x720 display, and
// windows the system stretches by 1.5 (the 640x360 stream's would cover
// 960x540 pixels). The manifest in windows/ makes both programs per-monitor
// aware, so the sizes must be the ones X11 gives on Linux. wine 8 stretches
// nothing (it takes a program without a manifest for system-aware), so under
// wine this shows the sizes are screen pixels at 144 DPI; that the manifest
// is there is tests/windows/embedded_manifest_check's to show.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_ports.h"
#include "tests/support/xvfb_server.h"
#include "tools/x11/x11_window.h"

using namespace std::chrono_literals;
using talvek::testing::ChildProcess;
using talvek::testing::ProgramUnderTest;
using talvek::tools::x11::X11Display;

namespace {

const ProgramUnderTest PLAYER("TALVEK_E2E_PLAYER", PLAYER_PATH);
const ProgramUnderTest PREVIEW("TALVEK_E2E_PREVIEW", PREVIEW_PATH);

std::unique_ptr<talvek::testing::XvfbServer> xvfb;

struct SizeCase {
    const char* name;
    int stream_w;
    int stream_h;
    int window_w;  // what the window must measure on the 1920x1080 screen
    int window_h;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << c.stream_w << "x" << c.stream_h << " -> " << c.window_w << "x" << c.window_h;
}

class WindowSize : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xvfb) xvfb = std::make_unique<talvek::testing::XvfbServer>();
    }
    void SetUp() override { ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start"; }

    // Starts `program` with `args` and waits for its window titled `title`.
    void open(const ProgramUnderTest& program, std::vector<std::string> args,
              const std::string& title) {
        args.insert(args.begin(), {"--port", std::to_string(talvek::testing::free_udp_port())});
        process = std::make_unique<ChildProcess>(program.command(args), program.env({"SDL_VIDEODRIVER=x11"}));
        window = display.wait_for_window(title, 20s);
        ASSERT_NE(window, 0u) << "no window titled \"" << title << "\"\n"
                              << process->out() << process->err();
    }

    // The window's size once it has held still for a moment: a window
    // manager or wine may still be settling it just after it appears.
    void settled_size(int& w, int& h) {
        int last_w = -1, last_h = -1;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(display.window_size(window, w, h)) << "the window went away";
            if (w == last_w && h == last_h) return;
            last_w = w;
            last_h = h;
            std::this_thread::sleep_for(100ms);
        }
    }

    void close_and_expect_clean_exit() {
        ASSERT_TRUE(display.request_close(window));
        EXPECT_EQ(process->wait(15s), 0) << process->err();
    }

    X11Display display;
    std::unique_ptr<ChildProcess> process;
    unsigned long window = 0;
};

class PlayerWindowSize : public WindowSize, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PlayerWindowSize, FitsTheStreamIntoHalfTheScreen) {
    const SizeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(PLAYER,
                                 {"--username", "Ada", "--width", std::to_string(c.stream_w),
                                  "--height", std::to_string(c.stream_h)},
                                 "Stream: Ada"));
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(settled_size(w, h));
    EXPECT_EQ(w, c.window_w) << c;
    EXPECT_EQ(h, c.window_h) << c;
    close_and_expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlayerWindowSize,
    ::testing::Values(
        // Exactly twice half the screen: halved.
        SizeCase{"FullHd", 1920, 1080, 960, 540},
        // Larger than the screen: shrunk to the same half.
        SizeCase{"Qhd", 2560, 1440, 960, 540},
        // Already within half the screen: shown at its own size, which a
        // program scaled by the system would open at 960x540.
        SizeCase{"Small", 640, 360, 640, 360}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.name); });

TEST_F(WindowSize, PreviewOpensAtHalfTheStreamsSize) {
    ASSERT_NO_FATAL_FAILURE(
        open(PREVIEW, {"--width", "1280", "--height", "720", "--title", "Sized preview"},
             "Sized preview"));
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(settled_size(w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    close_and_expect_clean_exit();
}

}  // namespace
