// The host application gone while player runs: a stand-in host starts the
// real player, as the chat client does, and exits. player must then show
// the stream-ended overlay over its last picture within 2 s and stay until
// the user closes its window, ending with exit status 0.
//
// The stand-in host on Linux is a shell; for the Windows player it is
// parent_gone_host.exe (tests/windows), named by TALVEK_E2E_HOST, which
// starts player.exe with CreateProcess. Both send the player's output to
// a file: a pipe the player inherited would stay open after the host ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/program_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_ports.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/x11/x11_window.h"

using namespace std::chrono_literals;
using talvek::testing::ChildProcess;
using talvek::testing::ProgramUnderTest;
using talvek::tools::x11::Screenshot;
using talvek::tools::x11::X11Display;

namespace {

const ProgramUnderTest PLAYER("TALVEK_E2E_PLAYER", PLAYER_PATH);
// Used only with a Windows player; there is no Linux build of it.
const ProgramUnderTest HOST("TALVEK_E2E_HOST", "");

const std::string ENDED_LINE =
    "[VideoReceiver] Stream marked as ended, decode thread signaled to stop\n";

// The stand-in host for the Linux player: it starts player with its output
// in `log`, says its process id, and exits once `flag` exists.
const char* SHELL_HOST =
    "log=$1 flag=$2; shift 2; exec >\"$log\" 2>&1; \"$@\" & echo \"player pid $!\"; "
    "while [ ! -e \"$flag\" ]; do sleep 0.05; done";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The middle of the stream-ended overlay is a light grey square, where the
// blank picture of a stream without video is black.
bool shows_ended_overlay(const Screenshot& shot) {
    if (shot.width < 100 || shot.height < 100) return false;
    const uint8_t* p = shot.pixel(shot.width / 2, shot.height / 2);
    for (int c = 0; c < 3; ++c) {
        if (p[c] < 170 || p[c] > 230) return false;
    }
    return true;
}

class ParentGoneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        ASSERT_TRUE(display.ok());
        const std::string stem = "talvek-parent-gone-" + std::to_string(getpid());
        log_path = std::filesystem::temp_directory_path() / (stem + ".log");
        flag_path = std::filesystem::temp_directory_path() / (stem + ".exit");
        std::filesystem::remove(log_path);
        std::filesystem::remove(flag_path);
        if (!PLAYER.windows()) {
            // The orphaned player comes to us rather than to init, so its
            // exit status can be read.
            ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        }
    }

    void TearDown() override {
        if (player_pid > 0) {
            kill(player_pid, SIGKILL);  // a failed case must not leave it running
            waitpid(player_pid, nullptr, 0);
        }
        std::filesystem::remove(flag_path);
        if (!HasFailure()) std::filesystem::remove(log_path);
    }

    std::string log() const { return file_text(log_path); }

    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout) const {
        return talvek::testing::wait_until([&] { return log().find(text) != std::string::npos; },
                                           timeout, 20ms);
    }

    // The player's process id as the shell host said it; 0 before.
    pid_t said_player_pid() const {
        const std::string text = log();
        const size_t at = text.find("player pid ");
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 11);
    }

    void start_host() {
        const std::vector<std::string> player_args = {
            "--port", std::to_string(talvek::testing::free_udp_port()), "--width", "640",
            "--height", "360", "--username", "Tester", "--has-audio"};
        std::vector<std::string> argv;
        if (PLAYER.windows()) {
            // wine hands the host's own output on to every process it starts
            // (the player, wine's desktop), whatever the handles say: the host
            // gets none of our pipes, or its end would never be seen.
            argv = {"/bin/sh", "-c", "exec \"$@\" >/dev/null 2>&1", "stand-in-host"};
            const std::vector<std::string> host_command = HOST.command(
                {talvek::testing::wine_path(log_path), talvek::testing::wine_path(flag_path),
                 PLAYER.shown_name()});
            argv.insert(argv.end(), host_command.begin(), host_command.end());
        } else {
            argv = {"/bin/sh", "-c", SHELL_HOST, "stand-in-host", log_path, flag_path,
                    PLAYER.path()};
        }
        argv.insert(argv.end(), player_args.begin(), player_args.end());
        host = std::make_unique<ChildProcess>(
            argv, PLAYER.env({"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}));
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(wait_for_log("[VideoPlayer] Listening on UDP port", 30s))
            << log() << host->err();
        if (!PLAYER.windows()) {
            player_pid = said_player_pid();
            ASSERT_GT(player_pid, 0) << log();
        }
        window = display.wait_for_window("Stream: Tester", 10s);
        ASSERT_NE(window, 0u) << log();
    }

    bool player_running() {
        // The window is the Windows player's only sign of life we can see.
        if (player_pid <= 0) {
            int w = 0;
            int h = 0;
            return display.window_size(window, w, h);
        }
        return waitpid(player_pid, nullptr, WNOHANG) == 0;
    }

    talvek::testing::XvfbServer xvfb;
    X11Display display;
    std::filesystem::path log_path;
    std::filesystem::path flag_path;
    std::unique_ptr<ChildProcess> host;
    pid_t player_pid = 0;
    unsigned long window = 0;
};

TEST_F(ParentGoneEndToEnd, HostExitShowsTheEndedOverlayAndTheWindowStaysUntilClosed) {
    if (PLAYER.windows() && HOST.path().empty()) {
        GTEST_SKIP() << "TALVEK_E2E_HOST names no stand-in host .exe";
    }
    ASSERT_NO_FATAL_FAILURE(start_host());

    // While the host runs, nothing changes (the watch has looked at least once).
    std::this_thread::sleep_for(1500ms);
    Screenshot shot;
    ASSERT_TRUE(display.capture(window, shot));
    EXPECT_FALSE(shows_ended_overlay(shot));
    EXPECT_EQ(log().find(ENDED_LINE), std::string::npos) << log();

    std::ofstream(flag_path).put('\n');
    ASSERT_EQ(host->wait(10s), 0) << host->err();

    const bool shown = talvek::testing::wait_until(
        [&] { return display.capture(window, shot) && shows_ended_overlay(shot); }, 2s, 50ms);
    EXPECT_TRUE(shown) << "no stream-ended overlay within 2 s of the host's exit";
    EXPECT_TRUE(wait_for_log(ENDED_LINE, 2s)) << log();

    // It stays, and says nothing more.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(player_running());
    EXPECT_TRUE(display.capture(window, shot) && shows_ended_overlay(shot));
    EXPECT_EQ(count_of(log(), ENDED_LINE), 1u) << log();
    EXPECT_EQ(log().find("[VideoPlayer] Shutting down"), std::string::npos) << log();

    // The user closes it: an orderly end, exit status 0.
    ASSERT_TRUE(display.request_close(window));
    EXPECT_TRUE(wait_for_log("[VideoPlayer] Shutting down\n", 10s)) << log();
    if (player_pid > 0) {
        int raw = -1;
        const bool ended = talvek::testing::wait_until(
            [&] { return waitpid(player_pid, &raw, WNOHANG) == player_pid; }, 10s, 20ms);
        ASSERT_TRUE(ended);
        player_pid = 0;
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "raw status " << raw;
    } else {
        EXPECT_TRUE(talvek::testing::wait_until([&] { return !player_running(); }, 10s, 50ms));
    }
}

}  // namespace
