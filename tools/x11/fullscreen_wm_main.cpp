// fullscreen_wm: FullscreenWindowManager on $DISPLAY until SIGTERM or
// SIGINT, for scripts that want a program's fullscreen under Xvfb to cover
// the screen (scripts/bench_legibility.sh). The line on standard output
// says the manager is in place: windows mapped after it are managed.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tools/x11/fullscreen_window_manager.h"

int main() {
    // Blocked before the manager's thread starts, so that thread inherits
    // the mask and the signal reaches sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    talvek::tools::x11::FullscreenWindowManager manager;
    if (!manager.ok()) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "[FullscreenWM] Error: cannot open display %s\n", name ? name : "(unset)");
        return 1;
    }
    std::printf("[FullscreenWM] Managing the windows of %s\n", std::getenv("DISPLAY"));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
