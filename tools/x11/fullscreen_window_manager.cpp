/*
 * Runs a minimal X window manager on a display that has none. The constructor connects, claims
 * substructure redirect on the root, advertises fullscreen support and starts a thread running
 * run(); the destructor sets stop, joins that thread and closes the connection. run() drains
 * queued events into handle(), which grants map and configure requests as asked and passes
 * _NET_WM_STATE client messages to set_state. set_state asks is_fullscreen only for a toggle, then
 * either writes the fullscreen state and stretches the window over the screen, or deletes the
 * state property.
 */
#include "tools/x11/fullscreen_window_manager.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace talvek::tools::x11 {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// A window lost between two requests is not an error for this manager.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

FullscreenWindowManager::FullscreenWindowManager() : display(XOpenDisplay(nullptr)) {
    // Without a display the constructor returns before starting the thread, so ok() is false and
    // the destructor has nothing to join or close.
    if (!display) return;
    Display* d = dpy(display);
    // XSetErrorHandler is process-wide, so every Xlib connection in the process gets this handler.
    XSetErrorHandler(ignore_x_errors);
    root = DefaultRootWindow(d);
    net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
    net_wm_state_fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    // With SubstructureRedirectMask the server sends MapRequest and ConfigureRequest for root's
    // children here instead of acting on them; only one client per root can hold it.
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    announce_ewmh();
    // Makes the redirect and the announced properties reach the server before the constructor
    // returns, so windows mapped afterwards are redirected here.
    XSync(d, False);
    thread = std::thread([this] { run(); });
}

FullscreenWindowManager::~FullscreenWindowManager() {
    // run() checks stop after each poll of at most 20 ms, so the join returns soon after.
    stop = true;
    if (thread.joinable()) thread.join();
    if (display) XCloseDisplay(dpy(display));
}

// SDL asks for fullscreen through _NET_WM_STATE only when a window manager
// says it supports it.
void FullscreenWindowManager::announce_ewmh() {
    Display* d = dpy(display);
    const Atom check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // A 1x1 window at -10,-10, off the screen, serves as the check window;
    // _NET_SUPPORTING_WM_CHECK names it on both the root and on itself.
    const Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    // Format-32 properties take arrays of long-sized items, which a Window is; the count 1 means
    // one item.
    auto* check_bytes = reinterpret_cast<const unsigned char*>(&check);
    XChangeProperty(d, root, check_atom, XA_WINDOW, 32, PropModeReplace, check_bytes, 1);
    XChangeProperty(d, check, check_atom, XA_WINDOW, 32, PropModeReplace, check_bytes, 1);
    const char name[] = "test-wm";
    XChangeProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    const Atom supported[] = {net_wm_state, net_wm_state_fullscreen};
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 2);
}

void FullscreenWindowManager::run() {
    Display* d = dpy(display);
    // Polling the connection's socket lets the loop sleep until events arrive, while the timeout
    // still lets it notice stop.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!stop) {
        // XPending reads whatever has arrived and returns the queued count, so every buffered
        // event is handled before the loop sleeps; XFlush then sends the requests handle made.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            handle(&event);
        }
        XFlush(d);
        poll(&fd, 1, 20);  // 20 ms: how long a stop request waits at most
    }
}

void FullscreenWindowManager::handle(const void* raw) {
    Display* d = dpy(display);
    const XEvent& event = *static_cast<const XEvent*>(raw);
    switch (event.type) {
    case MapRequest:
        XMapWindow(d, event.xmaprequest.window);
        XSetInputFocus(d, event.xmaprequest.window, RevertToPointerRoot, CurrentTime);
        break;
    case ConfigureRequest: {
        const XConfigureRequestEvent& r = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = r.x;
        changes.y = r.y;
        changes.width = r.width;
        changes.height = r.height;
        changes.border_width = r.border_width;
        changes.sibling = r.above;
        changes.stack_mode = r.detail;
        // Passing the request's own value_mask applies only the fields the client asked to change;
        // the other members of changes are ignored.
        XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &changes);
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type == net_wm_state) set_state(&event.xclient);
        break;
    default:
        break;
    }
}

// data.l: [0] 0 remove, 1 add, 2 toggle; [1] and [2] the state atoms.
void FullscreenWindowManager::set_state(const void* raw) {
    Display* d = dpy(display);
    const XClientMessageEvent& message = *static_cast<const XClientMessageEvent*>(raw);
    const auto fs = static_cast<long>(net_wm_state_fullscreen);
    // A message whose two atom slots both name some other state is ignored.
    if (message.data.l[1] != fs && message.data.l[2] != fs) return;
    const Window w = message.window;
    const long action = message.data.l[0];
    // Add (1) turns fullscreen on; toggle (2) turns it on only when the window lacks it; remove
    // (0), toggle of a fullscreen window and any other action take the else branch.
    const bool on = action == 1 || (action == 2 && !is_fullscreen(w));
    if (on) {
        const Atom state[] = {net_wm_state_fullscreen};
        // PropModeReplace leaves fullscreen as the window's only state atom and drops any others.
        XChangeProperty(d, w, net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 1);
        const int screen = DefaultScreen(d);
        XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                          static_cast<unsigned>(DisplayHeight(d, screen)));
    } else {
        // The whole property goes, and the window keeps its screen-sized geometry until its
        // program changes it.
        XDeleteProperty(d, w, net_wm_state);
    }
}

bool FullscreenWindowManager::is_fullscreen(unsigned long window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads at most 16 atoms (the length is in 32-bit units); a missing property yields no atoms,
    // so the result is false.
    if (XGetWindowProperty(dpy(display), window, net_wm_state, 0, 16, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == net_wm_state_fullscreen;
        XFree(data);
    }
    return found;
}

}  // namespace talvek::tools::x11
