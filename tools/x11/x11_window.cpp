/*
 * Gives tests a user's view of another program's window over one Xlib connection. X11Display walks
 * the window tree to find a viewable window by title, reads its size, copies its pixels into a
 * Screenshot, moves and resizes it, and sends it a window manager's close message. wait_for_window
 * polls find until the title appears or the timeout passes, capture builds on window_size, and
 * Screenshot::save_ppm writes a capture to disk. X errors are swallowed, so a window that has
 * vanished shows up as a failed call rather than ending the process.
 */
#include "tools/x11/x11_window.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvek::tools::x11 {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// A window can go between two requests (its program closing, SDL's short-
// lived probe windows). Xlib's default handler would end the whole process
// on the error; ignored, it comes back as the failed call it is.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The title as UTF-8: _NET_WM_NAME where the program set it (a name like
// "Jürgen" survives only there), else the older WM_NAME.
std::string title_of(Display* d, Window w) {
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 1024 32-bit units of _NET_WM_NAME as UTF8_STRING; a property of any other
    // type falls through to WM_NAME below.
    if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        std::string title;
        // For format 8, items counts bytes, so the title takes exactly that many bytes without
        // relying on a terminator.
        if (type == utf8_string && format == 8) title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        // A UTF8_STRING property wins even when it is empty, so WM_NAME is then not consulted.
        if (type == utf8_string) return title;
    }
    char* name = nullptr;
    // When WM_NAME is missing too, the title is an empty string.
    if (XFetchName(d, w, &name) && name) {
        std::string title = name;
        XFree(name);
        return title;
    }
    return {};
}

}  // namespace

// Writes a binary PPM: a header with width, height and maxval 255, then each pixel as R, G, B
// taken from the BGRA buffer, with alpha dropped.
bool Screenshot::save_ppm(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // i + 3 < size stops at the last whole pixel: a 2x1 shot of 8 bytes visits i = 0 and i = 4.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const unsigned char rgb[3] = {bgra[i + 2], bgra[i + 1], bgra[i]};
        std::fwrite(rgb, 1, 3, f);
    }
    // The result is fclose's, which also covers writing out the buffered bytes.
    return std::fclose(f) == 0;
}

X11Display::X11Display() : display(XOpenDisplay(nullptr)) {
    if (display) XSetErrorHandler(ignore_x_errors);  // for every connection of the process
}

X11Display::~X11Display() {
    if (display) XCloseDisplay(dpy(display));
}

// Depth-first search: the window itself matches when it is viewable and carries the title.
// Otherwise its children are searched in the order XQueryTree returns them. A window that vanishes
// makes its calls fail, and that subtree yields 0.
unsigned long X11Display::find(unsigned long root, const std::string& title) {
    Display* d = dpy(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, root, &attributes) && attributes.map_state == IsViewable &&
        title_of(d, root) == title) {
        return root;
    }
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root_return, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    // The loop stops at the first non-zero result, so the earliest match in that order wins.
    for (unsigned int i = 0; i < count && !found; ++i) found = find(children[i], title);
    if (children) XFree(children);
    return found;
}

unsigned long X11Display::wait_for_window(const std::string& title,
                                          std::chrono::milliseconds timeout) {
    if (!display) return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks at least once, even with a zero timeout, then every 20 ms until the deadline; 0 never
    // names a window, so it signals that none appeared.
    do {
        if (unsigned long w = find(DefaultRootWindow(dpy(display)), title)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool X11Display::window_size(unsigned long window, int& width, int& height) {
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(dpy(display), window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11Display::capture(unsigned long window, Screenshot& shot) {
    int width = 0;
    int height = 0;
    if (!window_size(window, width, height)) return false;
    // XGetImage returns null when it cannot read the area, for example for an unmapped window.
    XImage* image = XGetImage(dpy(display), window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    shot.width = width;
    shot.height = height;
    // Exactly width*height*4 bytes: a 640x480 window gives 1,228,800.
    shot.bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* out = shot.bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                               static_cast<size_t>(x)) * 4;
            // The pixel value's low, middle and high bytes become blue, green and red, which fits
            // a 24- or 32-bit TrueColor visual with red in the high byte.
            out[0] = static_cast<uint8_t>(p & 0xFF);
            out[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
            out[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return true;
}

bool X11Display::resize(unsigned long window, int width, int height) {
    if (!display || width <= 0 || height <= 0) return false;
    Display* d = dpy(display);
    // XGetImage refuses a window that reaches past the screen's edge, so a
    // window that would is moved back onto the screen as it grows.
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a)) return false;
    // Pulls the window left just enough to end at the screen's edge: on a 1024-wide screen, x =
    // 900 with width 300 gives min(900, 724) = 724; a window wider than the screen goes to 0.
    const int x = std::max(0, std::min(a.x, WidthOfScreen(a.screen) - width));
    const int y = std::max(0, std::min(a.y, HeightOfScreen(a.screen) - height));
    XMoveResizeWindow(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // A window gone meanwhile fails here, through ignore_x_errors, not later.
    return XSync(d, False) != 0;
}

bool X11Display::request_close(unsigned long window) {
    if (!display) return false;
    Display* d = dpy(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // data.l[0] names the protocol and data.l[1] carries the timestamp, in the layout that
    // WM_PROTOCOLS messages use.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // A non-zero result only means the event was sent; whether the program closes shows later,
    // such as through its window disappearing.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // Sends the event now instead of waiting for this connection's next request.
    XFlush(d);
    return sent;
}

}  // namespace talvek::tools::x11
