#pragma once
// The least window manager that lets a program go fullscreen under Xvfb,
// which has none: it maps and focuses windows, grants their geometry
// requests, and obeys _NET_WM_STATE_FULLSCREEN by covering the screen.
// Leaving fullscreen only drops the state; putting the window back is the
// program's job (the player's, under test in the controls e2e test).
//
// SDL and ffplay ask for fullscreen through _NET_WM_STATE, and only when a
// window manager announces it (_NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED);
// with nobody to obey, a "fullscreen" window keeps its size.

#include <atomic>
#include <thread>

namespace talvek::tools::x11 {

class FullscreenWindowManager {
public:
    // Opens $DISPLAY, takes the root window's substructure redirect and
    // announces itself; the events are handled on a thread of its own from
    // then until destruction.
    FullscreenWindowManager();
    ~FullscreenWindowManager();
    FullscreenWindowManager(const FullscreenWindowManager&) = delete;
    FullscreenWindowManager& operator=(const FullscreenWindowManager&) = delete;

    bool ok() const { return display != nullptr; }

private:
    // All of these run on the manager's thread, the only user of `display`
    // once the constructor has returned.
    void announce_ewmh();
    void run();
    void handle(const void* event);  // XEvent*
    void set_state(const void* message);  // XClientMessageEvent*
    bool is_fullscreen(unsigned long window);

    void* display = nullptr;  // Display*, kept out of this header
    unsigned long root = 0;
    unsigned long net_wm_state = 0;
    unsigned long net_wm_state_fullscreen = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace talvek::tools::x11
